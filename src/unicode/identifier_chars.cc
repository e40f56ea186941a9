/*
 * Answers each test by one flag in the generated per-code-point property table, and returns false
 * past U+10FFFF.
 */
#include "unicode/identifier_chars.h"

#include "unicode/tables.h"

namespace bv::unicode {

namespace {
bool has(char32_t c, uint8_t flag) {
  return c < 0x110000 && (tables::kCharProps[tables::prop_record(c)].flags & flag);
}
}  // namespace

bool is_identifier_start(char32_t c) { return has(c, tables::kIdStart); }
bool is_identifier_continue(char32_t c) { return has(c, tables::kIdContinue); }
bool is_printable(char32_t c) { return has(c, tables::kPrintable); }

}  // namespace bv::unicode
