// Small helpers over UTF-8 text: trimming White_Space and splitting lines.
#pragma once

#include <string_view>
#include <vector>

namespace bv {

// `s` without White_Space at its start, at its end, or at both ends.
std::string_view trim_start(std::string_view s);
std::string_view trim_end(std::string_view s);
inline std::string_view trim(std::string_view s) { return trim_end(trim_start(s)); }
inline bool is_blank(std::string_view s) { return trim_start(s).empty(); }

// The lines of `text`, split at `\n`; a `\r` right before the `\n` goes with
// it, a lone `\r` stays inside its line. A final line without a break counts;
// a text ending in a break has no empty line after it.
std::vector<std::string_view> split_lines(std::string_view text);

}  // namespace bv
