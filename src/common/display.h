// Rendering raw byte strings (paths, arguments) as UTF-8 text.
#pragma once

#include <string>
#include <string_view>

namespace bv {

// `bytes` with every maximal invalid UTF-8 subsequence replaced by U+FFFD,
// the same substitution policy as the Unicode standard's recommended practice.
std::string display_bytes(std::string_view bytes);

// How control character `c` is shown on a terminal line: \t, \n and \r,
// \x and two hex digits for the other C0 controls and DEL (ESC is \x1b),
// \u and four for the C1 controls (NEL is \u0085), so that a code point is
// never mistaken for a raw byte. Empty when `c` is no control character.
std::string control_escape(char32_t c);

// `text` (UTF-8) made safe to print on a terminal line: every control
// character is written as its control_escape. Everything else, a backslash
// included, is kept as is, so a text without control characters comes back
// unchanged.
std::string escape_controls(std::string_view text);

}  // namespace bv
