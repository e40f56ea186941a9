// UTF-8 validation with an ASCII fast path.
#pragma once

#include <cstdint>
#include <cstring>

namespace bv::python {

// True when [s, s+n) is well-formed UTF-8 (no overlongs, surrogates or code
// points above U+10FFFF); otherwise `bad` is the offset of the first fault.
inline bool valid_utf8(const unsigned char* s, uint32_t n, uint32_t& bad) {
  uint32_t i = 0;
  while (i < n) {
    if (i + 8 <= n) {
      uint64_t word;
      std::memcpy(&word, s + i, 8);
      if ((word & 0x8080808080808080ull) == 0) {
        i += 8;
        continue;
      }
    }
    const unsigned char c = s[i];
    if (c < 0x80) {
      ++i;
      continue;
    }
    uint32_t len = 0;
    uint32_t cp = 0;
    if (c >= 0xC2 && c <= 0xDF) {
      len = 2;
      cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
      len = 3;
      cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      len = 4;
      cp = c & 0x07;
    } else {
      bad = i;
      return false;
    }
    if (n - i < len) {
      bad = i;
      return false;
    }
    for (uint32_t k = 1; k < len; ++k) {
      if ((s[i + k] & 0xC0) != 0x80) {
        bad = i;
        return false;
      }
      cp = (cp << 6) | (s[i + k] & 0x3F);
    }
    if ((len == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) ||
        (len == 4 && (cp < 0x10000 || cp > 0x10FFFF))) {
      bad = i;
      return false;
    }
    i += len;
  }
  return true;
}

}  // namespace bv::python
