/*
 * Builds the space mask that for_each_word scans: SSE2 compares sixteen bytes at a time on a full
 * 64-byte block, a byte loop otherwise.
 */
#include "rules/duplicate/for_each_word.h"

#include "common/simd.h"

namespace bv {

uint64_t space_mask64(const char* s, size_t n) {
  uint64_t mask = 0;
  if (n >= 64) {
#if BV_SSE2
    const __m128i space = _mm_set1_epi8(' ');
    for (unsigned k = 0; k < 4; ++k) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + size_t{16} * k));
      mask |= uint64_t(unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(v, space)))) << (16 * k);
    }
#else
    for (unsigned k = 0; k < 64; ++k) mask |= uint64_t(s[k] == ' ') << k;
#endif
    return mask;
  }
  for (unsigned k = 0; k < n; ++k) mask |= uint64_t(s[k] == ' ') << k;
  // Bits n to 63 set as spaces end a word at the text's end; n is below 64 here, so the shift is
  // defined.
  return mask | ~uint64_t(0) << n;
}

}  // namespace bv
