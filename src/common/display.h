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

}  // namespace bv
