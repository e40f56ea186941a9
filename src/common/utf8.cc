#include "common/utf8.h"

#include <cstring>

#include "common/simd.h"

namespace bv::utf8 {

namespace detail {

Sequence decode_multibyte(const unsigned char* s, size_t n, size_t i) {
  const unsigned char c = s[i];
  // The continuation bytes that may follow the lead: 80..BF, but the first
  // one narrower where the wider range would give an overlong form (E0,
  // F0), a surrogate (ED) or a value above U+10FFFF (F4).
  uint32_t need;
  char32_t cp;
  unsigned char lo = 0x80, hi = 0xBF;
  if (c >= 0xC2 && c <= 0xDF) {
    need = 1;
    cp = c & 0x1F;
  } else if (c >= 0xE0 && c <= 0xEF) {
    need = 2;
    cp = c & 0x0F;
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    need = 3;
    cp = c & 0x07;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;
  } else {
    return {0xFFFD, 1, false};
  }
  for (uint32_t k = 1; k <= need; ++k) {
    if (i + k >= n) return {0xFFFD, k, false};
    const unsigned char t = s[i + k];
    if (t < lo || t > hi) return {0xFFFD, k, false};
    lo = 0x80;
    hi = 0xBF;
    cp = (cp << 6) | (t & 0x3F);
  }
  return {cp, need + 1, true};
}

}  // namespace detail

size_t first_invalid(std::string_view text) {
  // Source files are nearly all ASCII: skip it 64 or 16 (8 without SSE2)
  // bytes at a time and decode only the sequences that start with a
  // non-ASCII byte.
  const auto* const s = reinterpret_cast<const unsigned char*>(text.data());
  const size_t n = text.size();
  size_t i = 0;
  while (i < n) {
#if BV_SSE2
    if (i + 64 <= n) {
      const __m128i* p = reinterpret_cast<const __m128i*>(s + i);
      const __m128i any =
          _mm_or_si128(_mm_or_si128(_mm_loadu_si128(p), _mm_loadu_si128(p + 1)),
                       _mm_or_si128(_mm_loadu_si128(p + 2), _mm_loadu_si128(p + 3)));
      if (_mm_movemask_epi8(any) == 0) {
        i += 64;
        continue;
      }
    }
    if (i + 16 <= n) {
      const unsigned high =
          unsigned(_mm_movemask_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i))));
      if (high == 0) {
        i += 16;
        continue;
      }
      i += size_t(__builtin_ctz(high));
    }
#else
    if (i + 8 <= n) {
      uint64_t word;
      std::memcpy(&word, s + i, 8);
      if ((word & 0x8080808080808080ull) == 0) {
        i += 8;
        continue;
      }
    }
#endif
    if (s[i] < 0x80) {
      ++i;
      continue;
    }
    const Sequence q = detail::decode_multibyte(s, n, i);
    if (!q.valid) return i;
    i += q.length;
  }
  return n;
}

}  // namespace bv::utf8
