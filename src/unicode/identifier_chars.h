// The character classes Python's tokenizer needs for identifiers, as
// CPython 3.15 (Unicode 17.0) decides them.
#pragma once

namespace bv::unicode {

// Whether c may start an identifier: '_' or XID_Start.
bool is_identifier_start(char32_t c);

// Whether c may continue an identifier: XID_Continue (which since Unicode
// 15.1 takes in the joiners and the katakana middle dots).
bool is_identifier_continue(char32_t c);

// Python's str.isprintable() for one character: not a control, format,
// surrogate, private-use, unassigned or separator character other than the
// space.
bool is_printable(char32_t c);

}  // namespace bv::unicode
