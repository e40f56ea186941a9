// A digest of a file's bytes, to tell later whether the file still holds
// the bytes that were measured.
#pragma once

#include <cstdint>
#include <string_view>

namespace bv {

// XXH3-128 of the bytes, with their number: a change to the file is missed
// only by a collision of a 128-bit hash of equal length. Not a defence
// against someone who crafts a collision; a guard against edits made while
// a run was going on.
struct Digest {
  uint64_t low = 0, high = 0, size = 0;
  friend bool operator==(const Digest&, const Digest&) = default;
};

Digest digest_bytes(std::string_view bytes);

}  // namespace bv
