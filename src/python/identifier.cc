#include "python/identifier.h"

#include <algorithm>
#include <string>

#include "common/utf8.h"
#include "unicode/identifier_chars.h"
#include "unicode/names.h"
#include "unicode/normalize.h"

namespace bv::python {

std::expected<void, IdentifierFault> check_identifier(std::string_view name) {
  // The properties are those of the text as written; they are designed to be
  // stable under NFKC, so the normalised form needs no second check.
  for (size_t i = 0; i < name.size();) {
    const utf8::Sequence q = utf8::decode(name, i);
    if (!q.valid)
      return std::unexpected(
          IdentifierFault{ErrorKind::InvalidUtf8InIdentifier, 0, static_cast<uint32_t>(i)});
    const char32_t c = q.code_point;
    if (!(i == 0 ? unicode::is_identifier_start(c) : unicode::is_identifier_continue(c))) {
      const ErrorKind kind =
          unicode::is_printable(c) ? ErrorKind::InvalidCharacter : ErrorKind::NonPrintableCharacter;
      return std::unexpected(
          IdentifierFault{kind, static_cast<uint32_t>(c), static_cast<uint32_t>(i)});
    }
    i += q.length;
  }
  return {};
}

std::string_view normalized_constant(std::string_view name) {
  // NFKC maps no character of an identifier to nothing, so a name of more
  // than five characters (of four bytes at most) cannot become a constant.
  if (name.size() > size_t{5} * 4) return {};
  char32_t wide[5 * 4];
  size_t n = 0;
  for (size_t i = 0; i < name.size(); ++n) {
    const utf8::Sequence q = utf8::decode(name, i);
    if (!q.valid) return {};
    wide[n] = q.code_point;
    i += q.length;
  }
  const std::u32string norm = unicode::nfkc({wide, n});
  for (std::string_view constant : {"None", "True", "False"}) {
    if (std::equal(constant.begin(), constant.end(), norm.begin(), norm.end())) return constant;
  }
  return {};
}

int32_t lookup_char_name(std::string_view name) { return unicode::lookup_char_name(name); }

}  // namespace bv::python
