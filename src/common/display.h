// Rendering raw byte strings (paths, arguments) as UTF-8 text.
#pragma once

#include <string>
#include <string_view>

namespace bv {

// Whether `bytes` is well-formed UTF-8 (no overlongs, surrogates or values
// above U+10FFFF).
bool is_valid_utf8(std::string_view bytes);

// `bytes` with every maximal invalid UTF-8 subsequence replaced by U+FFFD,
// the same substitution policy as the Unicode standard's recommended practice.
std::string display_bytes(std::string_view bytes);

// `text` (UTF-8) made safe to print on a terminal line: every control
// character (U+0000 to U+001F, U+007F and U+0080 to U+009F) is written as
// \t, \n or \r, or as \x and the two hex digits of its code point (ESC as
// \x1b, NEL as \x85). Everything else, a backslash included, is kept as is,
// so a text without control characters comes back unchanged.
std::string escape_controls(std::string_view text);

}  // namespace bv
