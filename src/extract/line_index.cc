#include "extract/line_index.h"

#include <algorithm>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace bv {

LineIndex::LineIndex(std::string_view text) {
  starts_.reserve(text.size() / 32 + 16);
  starts_.push_back(0);
  const char* const data = text.data();
  const size_t n = text.size();
  // A break at i adds i + 1, except a `\r` right before a `\n`.
  const auto add = [&](size_t i) {
    if (data[i] == '\r' && i + 1 < n && data[i + 1] == '\n') return;
    starts_.push_back(static_cast<uint32_t>(i + 1));
  };
  if (std::memchr(data, '\r', n) == nullptr) {
    // Only `\n` breaks, as in nearly every file: jump from one to the next.
    const char* const end = data + n;
    const char* p = data;
    while ((p = static_cast<const char*>(std::memchr(p, '\n', size_t(end - p))))) {
      ++p;
      starts_.push_back(static_cast<uint32_t>(p - data));
    }
    return;
  }
  size_t i = 0;
#if defined(__SSE2__)
  // Sixteen bytes at a time; most blocks hold no break at all.
  const __m128i lf = _mm_set1_epi8('\n');
  const __m128i cr = _mm_set1_epi8('\r');
  for (; i + 16 <= n; i += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
    unsigned mask = unsigned(
        _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, lf), _mm_cmpeq_epi8(v, cr))));
    while (mask) {
      add(i + size_t(__builtin_ctz(mask)));
      mask &= mask - 1;
    }
  }
#endif
  for (; i < n; ++i)
    if (data[i] == '\n' || data[i] == '\r') add(i);
}

uint32_t LineIndex::line_of(uint32_t offset) const {
  return static_cast<uint32_t>(std::upper_bound(starts_.begin(), starts_.end(), offset) -
                               starts_.begin());
}

uint32_t contents_start(std::string_view text) {
  return text.starts_with("\xEF\xBB\xBF") ? 3 : 0;
}

}  // namespace bv
