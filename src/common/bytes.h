// Short runs of bytes read as one integer, for keys and hashes of words.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace bv {

// The `size` bytes of `text` from `start` (1 <= size <= 8, all within
// `text`) as one integer, the first byte lowest. Eight bytes are loaded at
// once wherever `text` holds them, near its end the eight that end it.
inline uint64_t load_low_bytes(std::string_view text, size_t start, size_t size) {
  uint64_t bytes = 0;
  if constexpr (std::endian::native == std::endian::little) {
    if (start + 8 <= text.size()) {
      std::memcpy(&bytes, text.data() + start, 8);
      return bytes & ~uint64_t(0) >> (64 - 8 * size);
    }
    if (text.size() >= 8) {
      std::memcpy(&bytes, text.data() + text.size() - 8, 8);
      return (bytes >> (8 * (start + 8 - text.size()))) & ~uint64_t(0) >> (64 - 8 * size);
    }
  }
  for (size_t k = 0; k < size; ++k)
    bytes |= uint64_t(static_cast<uint8_t>(text[start + k])) << (8 * k);
  return bytes;
}

}  // namespace bv
