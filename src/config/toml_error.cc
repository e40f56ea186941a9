#include "config/toml_error.h"

#include <algorithm>

#include <fmt/format.h>

#include "common/display.h"
#include "unicode/chars.h"

namespace bv {

namespace {

// The most characters of the offending line and of the message shown: a
// file may hold one line of many megabytes, and the reader's message may
// quote a key of that size.
constexpr size_t kShownLineChars = kQuotedChars;
constexpr size_t kShownMessageChars = 500;
// Of a cut line, the characters kept before the error's first character.
constexpr size_t kShownBeforeError = 60;
// Marks the side where a line or message was cut.
constexpr std::string_view kCut = kCutMark;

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

// One character of `text` as it is shown on a terminal: control characters
// (C0, DEL and C1) and bytes that start no character as escapes, all else
// as written. The shown form of an escape is ASCII, one column per byte.
struct ShownChar {
  size_t length;   // bytes of the character in `text`
  char escape[8];  // the escape, or empty when the character is shown as written
  size_t escape_length;

  // Columns taken on the terminal, counting a character shown as written as one.
  size_t columns() const { return escape_length ? escape_length : 1; }
  // Bytes written for it.
  size_t bytes() const { return escape_length ? escape_length : length; }
};

ShownChar shown_char(std::string_view text, size_t i) {
  unicode::Decoded d = unicode::decode_at(text, i);
  ShownChar s{d.length, {}, 0};
  auto escape = [&](std::string_view shown) {
    shown.copy(s.escape, sizeof s.escape);
    s.escape_length = shown.size();
  };
  auto b = static_cast<unsigned char>(text[i]);
  if (std::string control = control_escape(d.c); !control.empty())
    escape(control);
  else if (d.length == 1 && b >= 0x80)
    escape(fmt::format("\\x{:02x}", b));
  return s;
}

void append_shown(std::string& out, std::string_view text, size_t i, const ShownChar& s) {
  if (s.escape_length)
    out.append(s.escape, s.escape_length);
  else
    out.append(text.substr(i, s.length));
}

// The reader's message on one line: it may quote the text it stopped at,
// line breaks and control characters included, and of any length.
std::string one_line(std::string_view message) {
  std::string out;
  size_t columns = 0;
  for (size_t i = 0; i < message.size();) {
    ShownChar s = shown_char(message, i);
    if (columns + s.columns() > kShownMessageChars) {
      out += kCut;
      break;
    }
    append_shown(out, message, i, s);
    columns += s.columns();
    i += s.length;
  }
  return out;
}

// The offending line as shown, and where its carets go.
struct ShownLine {
  std::string text;
  size_t caret_column = 1;  // 1-based, in columns of `text`
  size_t carets = 1;
};

// Shows `line` with the error's span at bytes [start, stop): escaped, and,
// when longer than kShownLineChars columns, cut to a window of that many
// around the span's start with kCut on each side that lost characters. One
// caret stands for each byte shown of the span, at least one.
ShownLine show_line(std::string_view line, size_t start, size_t stop) {
  // Columns of the whole line and of its part before the span.
  size_t total = 0, before = 0;
  for (size_t i = 0; i < line.size();) {
    ShownChar s = shown_char(line, i);
    if (i < start) before += s.columns();
    total += s.columns();
    i += s.length;
  }
  // The window [from, to) in columns of the whole shown line; a character
  // is kept only when it fits in whole.
  size_t from = 0, to = total;
  if (total > kShownLineChars) {
    from = before > kShownBeforeError ? before - kShownBeforeError : 0;
    from = std::min(from, total - kShownLineChars);
    to = from + kShownLineChars;
  }

  ShownLine out;
  size_t carets = 0;
  bool cut_before = false, cut_after = false;
  size_t column = 0;  // of the whole shown line, at byte i
  for (size_t i = 0; i < line.size();) {
    ShownChar s = shown_char(line, i);
    if (column < from) {
      cut_before = true;
    } else if (column + s.columns() > to) {
      cut_after = true;
      break;
    } else {
      if (out.text.empty() && cut_before) out.text = kCut;
      if (i == start) out.caret_column = unicode::count_chars(out.text) + 1;
      if (i >= start && i < stop) carets += s.bytes();
      append_shown(out.text, line, i, s);
    }
    column += s.columns();
    i += s.length;
  }
  if (cut_before && out.text.empty()) out.text = kCut;
  // A span starting at the line's end puts its caret just after the line.
  if (start >= line.size()) out.caret_column = unicode::count_chars(out.text) + 1;
  if (cut_after) out.text += kCut;
  out.carets = std::max<size_t>(1, carets);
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
  ShownLine shown = show_line(line, start, stop);

  std::string number = std::to_string(begin.line);
  std::string gutter(number.size() + 1, ' ');
  gutter += '|';
  return fmt::format("TOML parse error at line {}, column {}\n{}\n{} | {}\n{}{}{}\n{}\n",
                     begin.line, column, gutter, number, shown.text, gutter,
                     std::string(shown.caret_column, ' '), std::string(shown.carets, '^'),
                     one_line(message));
}

}  // namespace bv
