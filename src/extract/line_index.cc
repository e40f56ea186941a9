#include "extract/line_index.h"

#include <algorithm>
#include <cstring>

#include "common/simd.h"

namespace bv {

// Only `\n` breaks, as in nearly every file: 32 bytes at a time, each start
// written straight into room made ahead (a line takes 32 bytes on average
// or more in source files; the room doubles when they are shorter).
void LineIndex::index_line_feeds(std::string_view text) {
  const char* const data = text.data();
  const size_t n = text.size();
  starts_.resize(n / 32 + 64);
  starts_[0] = 0;
  uint32_t* out = starts_.data() + 1;
  auto make_room = [&] {
    if (size_t(starts_.data() + starts_.size() - out) >= 32) return;
    const size_t used = size_t(out - starts_.data());
    starts_.resize(starts_.size() * 2);
    out = starts_.data() + used;
  };
  size_t i = 0;
#if BV_SSE2
  const __m128i lf = _mm_set1_epi8('\n');
#endif
  for (; i + 32 <= n; i += 32) {
    make_room();
#if BV_SSE2
    const __m128i* p = reinterpret_cast<const __m128i*>(data + i);
    uint32_t mask = uint32_t(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_loadu_si128(p), lf))) |
                    uint32_t(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_loadu_si128(p + 1), lf))) << 16;
    for (; mask != 0; mask &= mask - 1)
      *out++ = static_cast<uint32_t>(i + size_t(__builtin_ctz(mask)) + 1);
#else
    for (size_t k = i; k < i + 32; ++k)
      if (data[k] == '\n') *out++ = static_cast<uint32_t>(k + 1);
#endif
  }
  make_room();  // fewer than 32 bytes are left
  for (; i < n; ++i)
    if (data[i] == '\n') *out++ = static_cast<uint32_t>(i + 1);
  starts_.resize(size_t(out - starts_.data()));
}

void LineIndex::assign(std::string_view text) {
  const char* const data = text.data();
  const size_t n = text.size();
  starts_.clear();
  if (std::memchr(data, '\r', n) == nullptr) {
    index_line_feeds(text);
    return;
  }
  starts_.reserve(n / 32 + 16);
  starts_.push_back(0);
  // A break at i adds i + 1, except a `\r` right before a `\n`.
  const auto add = [&](size_t i) {
    if (data[i] == '\r' && i + 1 < n && data[i + 1] == '\n') return;
    starts_.push_back(static_cast<uint32_t>(i + 1));
  };
  size_t i = 0;
#if BV_SSE2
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
