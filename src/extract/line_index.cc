/*
 * Maps byte offsets of one text to 1-based line numbers, where `\n`, `\r\n` and a lone `\r` each
 * end a line. assign scans with for_each_start, using SSE2 blocks where available, and keeps every
 * line start while there are at most one per 16 bytes plus 64. Past that it frees the vector and
 * rescans, keeping a Mark every kMarkLines lines or kMarkBytes bytes. Lookups binary-search
 * whichever table exists, and in the sparse case count breaks with breaks_in or step with
 * next_start. has_cr_, set in assign, lets every scan take the `\n`-only path.
 */
#include "extract/line_index.h"

#include <algorithm>
#include <cstring>

#include "common/simd.h"

namespace bv {

template <class F>
bool LineIndex::for_each_start(F&& f) const {
  const char* const data = text_.data();
  const size_t n = text_.size();
  size_t i = 0;
  if (!has_cr_) {
    // Only `\n` breaks, as in nearly every file: 32 bytes at a time.
#if BV_SSE2
    const __m128i lf = _mm_set1_epi8('\n');
    for (; i + 32 <= n; i += 32) {
      const __m128i* p = reinterpret_cast<const __m128i*>(data + i);
      // Two 16-byte compares are joined into one 32-bit mask: bit k set means byte i + k is `\n`,
      // so a line starts at i + k + 1.
      uint32_t mask = uint32_t(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_loadu_si128(p), lf))) |
                      uint32_t(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_loadu_si128(p + 1), lf))) << 16;
      // Clearing the lowest set bit each turn reports starts in increasing order.
      for (; mask != 0; mask &= mask - 1)
        if (!f(static_cast<uint32_t>(i + size_t(__builtin_ctz(mask)) + 1))) return false;
    }
#endif
    // Handles the tail of under 32 bytes, or the whole text without SSE2.
    for (; i < n; ++i)
      if (data[i] == '\n' && !f(static_cast<uint32_t>(i + 1))) return false;
    return true;
  }
  // A break at i starts a line at i + 1, except a `\r` right before a `\n`.
  const auto add = [&](size_t i) {
    // The `\r` of a `\r\n` pair starts no line, because the `\n` reports it; reading data[i + 1]
    // straight from the text also catches a pair split across two blocks.
    if (data[i] == '\r' && i + 1 < n && data[i + 1] == '\n') return true;
    return bool(f(static_cast<uint32_t>(i + 1)));
  };
#if BV_SSE2
  // Sixteen bytes at a time; most blocks hold no break at all.
  const __m128i lf = _mm_set1_epi8('\n');
  const __m128i cr = _mm_set1_epi8('\r');
  for (; i + 16 <= n; i += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
    unsigned mask =
        unsigned(_mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, lf), _mm_cmpeq_epi8(v, cr))));
    while (mask) {
      if (!add(i + size_t(__builtin_ctz(mask)))) return false;
      mask &= mask - 1;
    }
  }
#endif
  for (; i < n; ++i)
    if ((data[i] == '\n' || data[i] == '\r') && !add(i)) return false;
  return true;
}

void LineIndex::assign(std::string_view text) {
  text_ = text;
  has_cr_ = std::memchr(text.data(), '\r', text.size()) != nullptr;
  // Every start, while there are no more than one per 16 bytes.
  const size_t most = text.size() / 16 + 64;
  starts_.clear();
  starts_.reserve(std::min(most, text.size() / 32 + 64));
  starts_.push_back(0);
  marks_.clear();
  dense_ = for_each_start([&](uint32_t start) {
    starts_.push_back(start);
    // Returning false stops the scan once the cap is passed, which leaves dense_ false.
    return starts_.size() <= most;
  });
  if (dense_) {
    count_ = static_cast<uint32_t>(starts_.size());
    return;
  }
  // Swapping with an empty vector releases the capacity, which clear() would keep.
  std::vector<uint32_t>().swap(starts_);  // given back before the marks take theirs
  marks_.push_back({1, 0});
  uint32_t line = 1;
  Mark last = marks_.back();
  for_each_start([&](uint32_t start) {
    ++line;
    // Consecutive marks are at most kMarkLines lines apart, so a lookup counts or steps over fewer
    // than 32 lines.
    if (line - last.line >= kMarkLines || start - last.start >= kMarkBytes) {
      last = {line, start};
      marks_.push_back(last);
    }
    return true;
  });
  count_ = line;
}

size_t LineIndex::next_start(size_t from) const {
  const char* const data = text_.data();
  const size_t n = text_.size();
  if (!has_cr_) {
    const void* nl = from < n ? std::memchr(data + from, '\n', n - from) : nullptr;
    return nl ? size_t(static_cast<const char*>(nl) - data) + 1 : n;
  }
  for (size_t i = from; i < n; ++i) {
    if (data[i] == '\n') return i + 1;
    if (data[i] == '\r' && !(i + 1 < n && data[i + 1] == '\n')) return i + 1;
  }
  return n;
}

uint32_t LineIndex::breaks_in(size_t from, size_t to) const {
  const char* const data = text_.data();
  to = std::min(to, text_.size());
  uint32_t count = 0;
  if (!has_cr_) {
    for (size_t i = from; i < to; ++i) count += data[i] == '\n';
    return count;
  }
  for (size_t i = from; i < to; ++i)
    count += data[i] == '\n' || (data[i] == '\r' && !(i + 1 < text_.size() && data[i + 1] == '\n'));
  return count;
}

uint32_t LineIndex::line_of(uint32_t offset) const {
  // upper_bound counts the starts at or before offset, which is the line; a break's own offset is
  // below the next start, so it stays on the line it ends.
  if (dense_)
    return static_cast<uint32_t>(std::upper_bound(starts_.begin(), starts_.end(), offset) -
                                 starts_.begin());
  const auto after = std::upper_bound(marks_.begin(), marks_.end(), offset,
                                      [](uint32_t o, const Mark& m) { return o < m.start; });
  // marks_ always begins with {1, 0}, so after - 1 is valid for any offset.
  const Mark& m = *(after - 1);
  return m.line + breaks_in(m.start, offset);
}

uint32_t LineIndex::line_start(uint32_t line) const {
  // line must be 1..line_count(); it is not checked.
  if (dense_) return starts_[line - 1];
  const auto after = std::upper_bound(marks_.begin(), marks_.end(), line,
                                      [](uint32_t l, const Mark& m) { return l < m.line; });
  const Mark& m = *(after - 1);
  size_t start = m.start;
  for (uint32_t l = m.line; l < line; ++l) start = next_start(start);
  return static_cast<uint32_t>(start);
}

// A UTF-8 byte-order mark is three bytes; a shorter prefix of it gives 0.
uint32_t contents_start(std::string_view text) { return text.starts_with("\xEF\xBB\xBF") ? 3 : 0; }

}  // namespace bv
