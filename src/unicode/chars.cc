#include "unicode/chars.h"

#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>

#include "common/utf8.h"

namespace bv::unicode {

namespace detail {

bool is_white_space_slow(char32_t c) {
  switch (c) {
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000: return true;
    default: return c >= 0x2000 && c <= 0x200A;
  }
}

bool is_alphanumeric_slow(char32_t c) {
  UChar32 u = static_cast<UChar32>(c);
  if (u_hasBinaryProperty(u, UCHAR_ALPHABETIC)) return true;
  int8_t type = u_charType(u);
  return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

}  // namespace detail

char32_t decode_slow(std::string_view s, size_t& i) {
  const utf8::Sequence q = utf8::decode(s, i);
  i += q.valid ? q.length : 1;
  return q.code_point;
}

size_t encode_utf8(char32_t c, char* out) {
  if (c < 0x80) {
    out[0] = static_cast<char>(c);
    return 1;
  }
  if (c < 0x800) {
    out[0] = static_cast<char>(0xC0 | (c >> 6));
    out[1] = static_cast<char>(0x80 | (c & 0x3F));
    return 2;
  }
  if (c < 0x10000) {
    out[0] = static_cast<char>(0xE0 | (c >> 12));
    out[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out[2] = static_cast<char>(0x80 | (c & 0x3F));
    return 3;
  }
  out[0] = static_cast<char>(0xF0 | (c >> 18));
  out[1] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
  out[2] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
  out[3] = static_cast<char>(0x80 | (c & 0x3F));
  return 4;
}

size_t write_lower(char32_t c, char* out) {
  if (c < 0x80) {
    out[0] = ascii_lower(static_cast<char>(c));
    return 1;
  }
  // One character alone has no casing context, so the root locale's full
  // mapping is exactly the context-free one (a lone capital sigma is not
  // word-final). The mapping of one character is at most three UTF-16 units.
  UChar src[2];
  int32_t src_len = 0;
  U16_APPEND_UNSAFE(src, src_len, static_cast<UChar32>(c));
  UChar dst[8];
  UErrorCode status = U_ZERO_ERROR;
  int32_t len = u_strToLower(dst, 8, src, src_len, "", &status);
  if (U_FAILURE(status) || len > 8) return encode_utf8(c, out);
  size_t written = 0;
  for (int32_t k = 0; k < len;) {
    UChar32 cp;
    U16_NEXT(dst, k, len, cp);
    written += encode_utf8(static_cast<char32_t>(cp), out + written);
  }
  return written;
}

size_t count_chars(std::string_view s) {
  size_t n = 0;
  for (char b : s) n += (static_cast<unsigned char>(b) & 0xC0) != 0x80;
  return n;
}

}  // namespace bv::unicode
