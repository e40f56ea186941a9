// Small helpers over UTF-8 text: trimming White_Space and splitting lines.
#pragma once

#include <string_view>
#include <vector>

namespace bv {

// `s` without White_Space at its start, at its end, or at both ends.
std::string_view trim_start_any(std::string_view s);  // decodes every character
inline std::string_view trim_start(std::string_view s) {
  // Most text starts with a few spaces and then a printable ASCII byte,
  // which needs no decoding.
  size_t i = 0;
  while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
  if (i == s.size()) return s.substr(i);
  const unsigned char b = static_cast<unsigned char>(s[i]);
  if (b > ' ' && b < 0x80) return s.substr(i);
  return trim_start_any(s.substr(i));
}
std::string_view trim_end(std::string_view s);
inline std::string_view trim(std::string_view s) { return trim_end(trim_start(s)); }
inline bool is_blank(std::string_view s) { return trim_start(s).empty(); }

// The lines of `text`, split at `\n`; a `\r` right before the `\n` goes with
// it, a lone `\r` stays inside its line. A final line without a break counts;
// a text ending in a break has no empty line after it.
std::vector<std::string_view> split_lines(std::string_view text);

}  // namespace bv
