// Checks identifiers that contain non-ASCII characters.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace bv::python {

// Checks a non-ASCII identifier as Python does: it must start with an
// XID_Start character or '_' and continue with XID_Continue characters.
// Returns an empty string when it is valid, else a
// description naming the first offending character; `bad_offset` is then the
// byte offset of that character within `name`.
std::string check_identifier(std::string_view name, uint32_t& bad_offset);

// Looks up the code point of a Unicode character name as used in \N{...};
// returns -1 when there is no such character.
int32_t lookup_char_name(std::string_view name);

}  // namespace bv::python
