// Line numbers of byte offsets in one source text.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace bv {

// The line starts of a text. A line ends at `\n`, at `\r\n` (one break) and
// at a lone `\r`.
class LineIndex {
 public:
  explicit LineIndex(std::string_view text) { assign(text); }
  LineIndex() = default;
  // Indexes `text` in place of the text indexed before, reusing the storage.
  void assign(std::string_view text);

  // 1-based line of a byte offset; a break's own offset belongs to the line
  // it ends.
  uint32_t line_of(uint32_t offset) const;
  uint32_t line_count() const { return static_cast<uint32_t>(starts_.size()); }
  // Offset where 1-based `line` starts.
  uint32_t line_start(uint32_t line) const { return starts_[line - 1]; }

 private:
  void index_line_feeds(std::string_view text);

  std::vector<uint32_t> starts_;
};

// 3 when `text` starts with a byte-order mark, else 0: where the first line's
// content begins.
uint32_t contents_start(std::string_view text);

}  // namespace bv
