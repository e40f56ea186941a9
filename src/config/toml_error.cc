#include "config/toml_error.h"

#include <algorithm>

#include <fmt/format.h>

#include "unicode/chars.h"

namespace bv {

namespace {

// Line `number` (1-based) of `text` without its line break; empty past the end.
std::string_view line_of(std::string_view text, size_t number) {
  for (size_t n = 1; n < number; ++n) {
    size_t nl = text.find('\n');
    if (nl == std::string_view::npos) return {};
    text.remove_prefix(nl + 1);
  }
  text = text.substr(0, text.find('\n'));
  if (text.ends_with('\r')) text.remove_suffix(1);
  return text;
}

// Byte offset of the character at 1-based `column` of `line`, at most the
// line's length.
size_t byte_offset(std::string_view line, size_t column) {
  size_t i = 0;
  for (size_t c = 1; c < column && i < line.size(); ++c) unicode::decode(line, i);
  return std::min(i, line.size());
}

// The reader's message on one line: it may quote the text it stopped at,
// line breaks included.
std::string one_line(std::string_view message) {
  std::string out;
  out.reserve(message.size());
  for (char c : message) {
    auto b = static_cast<unsigned char>(c);
    if (c == '\n') out += "\\n";
    else if (c == '\r') out += "\\r";
    else if (c == '\t') out += "\\t";
    else if (b < 0x20 || b == 0x7F) out += fmt::format("\\x{:02x}", b);
    else out += c;
  }
  return out;
}

}  // namespace

std::string describe_toml_error(std::string_view text, TextPosition begin, TextPosition end,
                                std::string_view message) {
  if (begin.line == 0) return fmt::format("{}\n", one_line(message));
  std::string_view line = line_of(text, begin.line);
  size_t start = byte_offset(line, begin.column);
  size_t column = unicode::count_chars(line.substr(0, start)) + 1;
  size_t stop = start;
  if (end.line == begin.line && end.column > begin.column) stop = byte_offset(line, end.column);
  size_t carets = std::max<size_t>(1, std::min(stop, line.size()) - start);

  std::string number = std::to_string(begin.line);
  std::string gutter(number.size() + 1, ' ');
  gutter += '|';
  return fmt::format("TOML parse error at line {}, column {}\n{}\n{} | {}\n{}{}{}\n{}\n", begin.line,
                     column, gutter, number, line, gutter, std::string(column, ' '),
                     std::string(carets, '^'), one_line(message));
}

}  // namespace bv
