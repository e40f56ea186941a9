/*
 * Implements the non-ASCII halves of the character tests, UTF-8 encoding and decoding, and
 * character counting. Each non-ASCII code point has one generated property record. The record's
 * flags answer the alphanumeric test and choose how write_lower reads the record's lower field.
 */
#include "unicode/chars.h"

#include "common/utf8.h"
#include "unicode/tables.h"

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
  return c < 0x110000 && (tables::kCharProps[tables::prop_record(c)].flags & tables::kAlnum);
}

}  // namespace detail

char32_t decode_slow(std::string_view s, size_t& i) {
  const utf8::Sequence q = utf8::decode(s, i);
  // An invalid byte is consumed alone, so the next byte gets its own chance to start a character.
  i += q.valid ? q.length : 1;
  return q.code_point;
}

size_t encode_utf8(char32_t c, char* out) {
  if (c < 0x80) {
    out[0] = static_cast<char>(c);
    return 1;
  }
  if (c < 0x800) {
    // For example, U+00E4 gives C3 A4.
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
  // Past U+10FFFF there is no table record, so c is encoded unchanged.
  if (c >= 0x110000) return encode_utf8(c, out);
  // One character alone has no casing context, so its full mapping is the
  // context-free one (a lone capital sigma is not word-final).
  const tables::CharProps& p = tables::kCharProps[tables::prop_record(c)];
  // Normally lower is a signed offset to one lowercase character (U+00C4 + 32 = U+00E4). With
  // kLowerSpecial set, lower instead indexes a stored multi-character mapping.
  if (!(p.flags & tables::kLowerSpecial)) return encode_utf8(char32_t(int32_t(c) + p.lower), out);
  const tables::SpecialLower& special = tables::kSpecialLower[p.lower];
  size_t written = 0;
  for (uint8_t k = 0; k < special.length; ++k)
    written += encode_utf8(special.chars[k], out + written);
  return written;
}

size_t count_chars(std::string_view s) {
  size_t n = 0;
  // Counts each byte that is not a continuation byte (10xxxxxx), so a stray byte counts as one
  // character.
  for (char b : s) n += (static_cast<unsigned char>(b) & 0xC0) != 0x80;
  return n;
}

}  // namespace bv::unicode
