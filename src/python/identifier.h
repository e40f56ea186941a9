// Checks identifiers that contain non-ASCII characters.
#pragma once

#include <cstdint>
#include <expected>
#include <string_view>

#include "python/syntax_error.h"

namespace bv::python {

// Why an identifier is refused: the kind of fault, the first offending
// character, and that character's byte offset within the identifier.
struct IdentifierFault {
  ErrorKind kind = ErrorKind::InvalidCharacter;
  uint32_t code_point = 0;  // none for ill-formed UTF-8
  uint32_t offset = 0;
};

// Checks a non-ASCII identifier as Python does: it must start with an
// XID_Start character or '_' and continue with XID_Continue characters.
std::expected<void, IdentifierFault> check_identifier(std::string_view name);

// For a non-ASCII identifier whose NFKC form is None, True or False (which
// Python refuses as a name), that constant's name; otherwise empty.
std::string_view normalized_constant(std::string_view name);

// Looks up the code point of a Unicode character name as used in \N{...};
// returns -1 when there is no such character.
int32_t lookup_char_name(std::string_view name);

}  // namespace bv::python
