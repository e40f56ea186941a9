// Positions in an editor's terms (zero-based line, and a column counted in
// the code units of the negotiated encoding) and their byte offsets in a
// UTF-8 text.
//
// A line ends at "\n", at "\r\n" or at a lone "\r"; the break belongs to
// the line it ends. Conversions clamp rather than fail: a column past the
// end of its line means the line's end (before its break), and a line past
// the last one means the end of the text. A column or an offset that falls
// inside a character (between the two halves of a UTF-16 surrogate pair,
// or among the bytes of a multi-byte character) means the start of that
// character, so an offset made from a position always lies on a character
// boundary. Bytes that are not well-formed UTF-8 count as one character of
// one code unit per ill-formed subpart (the U+FFFD each becomes when read).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace bv::lsp {

enum class PositionEncoding : uint8_t { utf8, utf16, utf32 };

// "utf-8", "utf-16" or "utf-32", the names the protocol uses.
std::string_view encoding_name(PositionEncoding encoding);
// The encoding of one of those names; nothing for any other text.
std::optional<PositionEncoding> encoding_from_name(std::string_view name);

struct Position {
  uint32_t line = 0;
  uint32_t character = 0;
  friend bool operator==(const Position&, const Position&) = default;
  friend auto operator<=>(const Position&, const Position&) = default;
};

struct Range {
  Position start;
  Position end;
  friend bool operator==(const Range&, const Range&) = default;
};

// The line starts of one text, built in one pass. It keeps no reference to
// the text: every conversion takes the same text again. A conversion walks
// only the line it lands on.
class LineIndex {
 public:
  LineIndex() : starts_{0} {}
  explicit LineIndex(std::string_view text);

  // At least one: an empty text, or a text ending in a break, has an empty
  // last line.
  size_t line_count() const { return starts_.size(); }
  // Byte offset of the first byte of `line`. Requires line < line_count().
  size_t line_start(size_t line) const { return starts_[line]; }
  // Byte offset just past the last character of `line`, before its break.
  size_t line_end(std::string_view text, size_t line) const;
  // The line holding byte `offset`; the last line for an offset at or past
  // the end.
  size_t line_of(size_t offset) const;

  // Byte offset of a position, clamped as the header says.
  size_t offset(std::string_view text, Position position, PositionEncoding encoding) const;
  // Position of a byte offset. An offset past the end means the end; one
  // inside a line break means the end of that line.
  Position position(std::string_view text, size_t offset, PositionEncoding encoding) const;

 private:
  std::vector<size_t> starts_;
};

// Code units of `text` (whole characters) in an encoding.
size_t code_units(std::string_view text, PositionEncoding encoding);

}  // namespace bv::lsp
