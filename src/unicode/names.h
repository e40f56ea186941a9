// Unicode character names and name aliases (Unicode 17.0), as Python's
// unicodedata.name and the \N{...} escape of its string literals use them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace bv::unicode {

// The character's name ("LATIN SMALL LETTER A", "CJK UNIFIED
// IDEOGRAPH-4E00"), or empty for a character without one (controls,
// unassigned code points).
std::string char_name(char32_t c);

// The code point a name or a formal name alias stands for, as \N{...}
// finds it: letters in either case, nothing else loosened; named sequences
// are not characters. -1 when there is no such character.
int32_t lookup_char_name(std::string_view name);

}  // namespace bv::unicode
