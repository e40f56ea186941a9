// Line numbers of byte offsets in one source text.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace bv {

// The line starts of a text. A line ends at `\n`, at `\r\n` (one break) and
// at a lone `\r`. Every line's start is kept when lines are 16 bytes long or
// more on average, as in source files; in a text of shorter lines (a file of
// blank lines, say) only every few lines' start is (at least every
// kMarkLines lines and kMarkBytes bytes) and a lookup counts the breaks from
// the nearest kept start, so that the index never takes more memory than
// the text. The text must outlive the index's lookups.
class LineIndex {
 public:
  explicit LineIndex(std::string_view text) { assign(text); }
  LineIndex() = default;
  // Indexes `text` in place of the text indexed before, reusing the storage.
  void assign(std::string_view text);

  // 1-based line of a byte offset; a break's own offset belongs to the line
  // it ends.
  uint32_t line_of(uint32_t offset) const;
  uint32_t line_count() const { return count_; }
  // Offset where 1-based `line` starts.
  uint32_t line_start(uint32_t line) const;

  static constexpr uint32_t kMarkLines = 32;
  static constexpr uint32_t kMarkBytes = 2048;

 private:
  // A kept line start: 1-based `line` starts at byte `start`.
  struct Mark {
    uint32_t line, start;
  };
  // Calls f(start) for the start of every line after the first, in order,
  // until f returns false; returns whether it went to the end.
  template <class F>
  bool for_each_start(F&& f) const;
  // One past the first break at or after byte `from` (where the next line
  // starts); the text's size when there is none.
  size_t next_start(size_t from) const;
  // Breaks that end a line in bytes [from, to).
  uint32_t breaks_in(size_t from, size_t to) const;

  std::vector<uint32_t> starts_;  // every line's start, when `dense_`
  std::vector<Mark> marks_;       // otherwise: the first is {1, 0}
  bool dense_ = true;
  std::string_view text_;
  bool has_cr_ = false;
  uint32_t count_ = 0;
};

// 3 when `text` starts with a byte-order mark, else 0: where the first line's
// content begins.
uint32_t contents_start(std::string_view text);

}  // namespace bv
