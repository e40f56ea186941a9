#include "python/identifier.h"

#include <unicode/uchar.h>
#include <unicode/unorm2.h>
#include <unicode/ustring.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "python/char_aliases.h"

namespace bv::python {
namespace {

bool is_start(UChar32 c) { return c == '_' || u_hasBinaryProperty(c, UCHAR_XID_START); }
// Newer Unicode versions than ICU's also let joiners and the katakana
// middle dots continue an identifier.
bool is_continue(UChar32 c) {
  return u_hasBinaryProperty(c, UCHAR_XID_CONTINUE) || c == 0x200C || c == 0x200D || c == 0x30FB ||
         c == 0xFF65;
}

// Python's str.isprintable(): no control, format, surrogate, private-use,
// unassigned or separator character other than the space.
bool is_printable(UChar32 c) {
  switch (u_charType(c)) {
    case U_CONTROL_CHAR:
    case U_FORMAT_CHAR:
    case U_SURROGATE:
    case U_PRIVATE_USE_CHAR:
    case U_UNASSIGNED:
    case U_LINE_SEPARATOR:
    case U_PARAGRAPH_SEPARATOR: return false;
    case U_SPACE_SEPARATOR: return c == ' ';
    default: return true;
  }
}

}  // namespace

std::expected<void, IdentifierFault> check_identifier(std::string_view name) {
  // The properties are those of the text as written; they are designed to be
  // stable under NFKC, so the normalised form needs no second check.
  int32_t i = 0;
  const auto* p = reinterpret_cast<const uint8_t*>(name.data());
  const auto n = static_cast<int32_t>(name.size());
  while (i < n) {
    const int32_t at = i;
    UChar32 c;
    U8_NEXT(p, i, n, c);  // NOLINT(bugprone-inc-dec-in-conditions): ICU's macro
    if (c < 0)
      return std::unexpected(
          IdentifierFault{ErrorKind::InvalidUtf8InIdentifier, 0, static_cast<uint32_t>(at)});
    if (!(at == 0 ? is_start(c) : is_continue(c))) {
      const ErrorKind kind =
          is_printable(c) ? ErrorKind::InvalidCharacter : ErrorKind::NonPrintableCharacter;
      return std::unexpected(
          IdentifierFault{kind, static_cast<uint32_t>(c), static_cast<uint32_t>(at)});
    }
  }
  return {};
}

std::string_view normalized_constant(std::string_view name) {
  // NFKC maps no character of an identifier to nothing, so a name of more
  // than five characters (of four bytes at most) cannot become a constant.
  if (name.size() > size_t{5} * 4) return {};
  UErrorCode status = U_ZERO_ERROR;
  UChar wide[32];
  int32_t wide_len = 0;
  u_strFromUTF8(wide, 32, &wide_len, name.data(), static_cast<int32_t>(name.size()), &status);
  const UNormalizer2* nfkc = unorm2_getNFKCInstance(&status);
  UChar norm[64];
  const int32_t len = unorm2_normalize(nfkc, wide, wide_len, norm, 64, &status);
  if (U_FAILURE(status) || len > 5) return {};
  for (std::string_view constant : {"None", "True", "False"}) {
    if (std::equal(constant.begin(), constant.end(), norm, norm + len)) return constant;
  }
  return {};
}

int32_t lookup_char_name(std::string_view name) {
  if (name.empty() || name.size() > 256) return -1;
  std::string upper(name);
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (static_cast<unsigned char>(c) >= 0x80) return -1;
  }
  // Python names no Tangut ideographs; ICU derives names for them.
  if (upper.starts_with("TANGUT IDEOGRAPH-")) return -1;
  UErrorCode status = U_ZERO_ERROR;
  UChar32 c = u_charFromName(U_UNICODE_CHAR_NAME, upper.c_str(), &status);
  if (U_SUCCESS(status)) return c;
  status = U_ZERO_ERROR;
  c = u_charFromName(U_CHAR_NAME_ALIAS, upper.c_str(), &status);
  if (U_SUCCESS(status)) return c;
  const auto* end = std::end(kCharAliases);
  const auto* it = std::lower_bound(
      std::begin(kCharAliases), end, upper,
      [](const CharAlias& a, const std::string& n) { return std::strcmp(a.name, n.c_str()) < 0; });
  if (it != end && upper == it->name) return it->code;
  return -1;
}

}  // namespace bv::python
