// Checks and messages that only run once a text has been found faulty, or
// for the rare token that may be one.
#include <fmt/format.h>

#include "python/parser.h"

namespace bv::python {

void Parser::check_long_number(const Token& t) {
  const std::string_view number = text_of(t);
  if (number[0] == '0') return;  // zeros, or another base: no decimal conversion
  uint32_t digits = 0;
  for (const char c : number) {
    if (c == '_') continue;
    if (c < '0' || c > '9') return;  // a float or an imaginary number
    ++digits;
  }
  if (digits <= kMaxIntDigits) return;
  fail_at(fmt::format("Exceeds the limit ({} digits) for integer string conversion: value has {} "
                      "digits; use sys.set_int_max_str_digits() to increase the limit - Consider "
                      "hexadecimal for huge integer literals to avoid decimal conversion limits.",
                      kMaxIntDigits, digits),
          t);
}

void Parser::bad_not_equal(const Token& t) {
  if (t.kind == Tok::NotEqual) fail_at("with Barry as BDFL, use '<>' instead of '!='", t);
  fail("invalid syntax", t.start, t.start + 2);  // '<>' without Barry
}

}  // namespace bv::python
