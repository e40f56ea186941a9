#include "extract/comment_blocks.h"

#include <cstdint>
#include <cstring>
#include <string>

#include "extract/markers.h"
#include "extract/text.h"
#include "unicode/chars.h"

namespace bv {
namespace {

bool is_encoding_name_char(char c) {
  return unicode::is_ascii_alphanumeric(static_cast<unsigned char>(c)) || c == '-' || c == '.' ||
         c == '_';
}

// `coding` then `:` or `=`, spaces or tabs, and one character of a name; any
// occurrence counts.
bool declares_encoding(std::string_view s) {
  for (size_t at = s.find("coding"); at != std::string_view::npos; at = s.find("coding", at + 1)) {
    size_t i = at + 6;
    if (i >= s.size() || (s[i] != ':' && s[i] != '=')) continue;
    ++i;
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
    if (i < s.size() && is_encoding_name_char(s[i])) return true;
  }
  return false;
}

bool starts_with_ascii_nocase(std::string_view s, std::string_view lower_prefix) {
  if (s.size() < lower_prefix.size()) return false;
  for (size_t i = 0; i < lower_prefix.size(); ++i)
    if (unicode::ascii_lower(s[i]) != lower_prefix[i]) return false;
  return true;
}

// Only spaces, tabs and form feeds stand between the comment and the start
// of its line.
bool is_own_line(std::string_view text, uint32_t start) {
  const uint32_t first_line_start = contents_start(text);
  uint32_t i = start;
  // Eight spaces of indentation at a time, never stepping over the start.
  while (i >= first_line_start + 8) {
    uint64_t w;
    std::memcpy(&w, text.data() + i - 8, 8);
    if (w != 0x2020202020202020ULL) break;
    i -= 8;
  }
  while (i > 0) {
    if (i == first_line_start) return true;
    char c = text[i - 1];
    if (c == '\n' || c == '\r') return true;
    if (c != ' ' && c != '\t' && c != '\f') return false;
    --i;
  }
  return true;
}

// Whether only White_Space and `\` line continuations lie between two
// comments.
bool joins(std::string_view gap) {
  // Code between comments is the common case: leave at its first byte.
  for (size_t i = 0; i < gap.size();) {
    unsigned char b = static_cast<unsigned char>(gap[i]);
    if (b == '\\') {
      ++i;
      continue;
    }
    if (b < 0x80) {
      if (!unicode::is_ascii_white_space(b)) return false;
      ++i;
    } else if (!unicode::is_white_space(unicode::decode(gap, i))) {
      return false;
    }
  }
  if (gap.find('\\') == std::string_view::npos) return true;
  // Only White_Space and backslashes: remove `\` before `\r`, then `\`
  // before `\n`, and look again.
  std::string rest;
  rest.reserve(gap.size());
  for (size_t i = 0; i < gap.size(); ++i) {
    if (gap[i] == '\\' && i + 1 < gap.size() && gap[i + 1] == '\r') continue;
    rest.push_back(gap[i]);
  }
  std::string second;
  second.reserve(rest.size());
  for (size_t i = 0; i < rest.size(); ++i) {
    if (rest[i] == '\\' && i + 1 < rest.size() && rest[i + 1] == '\n') continue;
    second.push_back(rest[i]);
  }
  return is_blank(second);
}

}  // namespace

namespace {

// The comment's text without its leading `#` characters and White_Space.
std::string_view directive_text(std::string_view comment) {
  while (comment.starts_with('#')) comment.remove_prefix(1);
  return trim_start(comment);
}

}  // namespace

bool is_encoding_declaration(std::string_view comment) {
  return declares_encoding(directive_text(comment));
}

bool is_machine_directive(std::string_view comment, uint32_t line) {
  if (line == 1 && comment.starts_with("#!")) return true;
  std::string_view directive = directive_text(comment);
  if ((line == 1 || line == 2) && declares_encoding(directive)) return true;
  if (starts_with_ascii_nocase(directive, "noqa")) return true;
  return starts_with_ascii_nocase(directive, "type:");
}

std::vector<TextRange> find_comment_blocks(std::string_view text,
                                           const python::CommentList& comments,
                                           const LineIndex& index) {
  std::vector<TextRange> blocks;
  bool open = false;
  TextRange current;
  // Only lines 1 and 2 tell directives apart, so most comments need no
  // line lookup.
  const uint32_t third_line = index.line_count() >= 3 ? index.line_start(3) : UINT32_MAX;
  for (const TextRange c : comments.ranges(text)) {
    std::string_view comment = text.substr(c.start, c.end - c.start);
    if (!is_own_line(text, c.start)) continue;
    const uint32_t line = c.start < third_line ? index.line_of(c.start) : 3;
    if (is_machine_directive(comment, line)) continue;
    if (parse_marker(comment)) continue;
    if (open && joins(text.substr(current.end, c.start - current.end))) {
      current.end = c.end;
      continue;
    }
    if (open) blocks.push_back(current);
    current = c;
    open = true;
  }
  if (open) blocks.push_back(current);
  return blocks;
}

}  // namespace bv
