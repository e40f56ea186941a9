#include "common/digest.h"

// The hash is compiled in from the header alone, so that no build (static,
// cross) needs the library's archive.
#define XXH_INLINE_ALL
#include <xxhash.h>

namespace bv {

Digest digest_bytes(std::string_view bytes) {
  const XXH128_hash_t h = XXH3_128bits(bytes.data(), bytes.size());
  return {h.low64, h.high64, bytes.size()};
}

}  // namespace bv
