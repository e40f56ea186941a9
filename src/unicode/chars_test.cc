#include "unicode/chars.h"

#include <gtest/gtest.h>
#include <unicode/uchar.h>

#include <string>

namespace bv::unicode {
namespace {

std::string lower(char32_t c) {
  char buf[kMaxLowerBytes];
  return std::string(buf, write_lower(c, buf));
}

TEST(Chars, WhiteSpaceMatchesTheUnicodePropertyEverywhere) {
  for (char32_t c = 0; c <= 0x10FFFF; ++c)
    ASSERT_EQ(is_white_space(c), bool(u_hasBinaryProperty(UChar32(c), UCHAR_WHITE_SPACE)))
        << std::hex << uint32_t(c);
}

TEST(Chars, AsciiTablesAgreeWithIcu) {
  for (char32_t c = 0; c < 0x80; ++c) {
    EXPECT_EQ(is_alphanumeric(c), detail::is_alphanumeric_slow(c)) << uint32_t(c);
    EXPECT_EQ(lower(c), std::string(1, char(u_tolower(UChar32(c))))) << uint32_t(c);
  }
}

TEST(Chars, Alphanumeric) {
  struct Case {
    char32_t c;
    bool expected;
  } cases[] = {
      {U'a', true},     {U'Z', true},
      {U'7', true},     {U'_', false},
      {U'\'', false},   {U'-', false},
      {U'Ä', true},     {U'ß', true},
      {U'Ⅻ', true},     /* Nl */ {U'²', true},    /* No */
      {U'٣', true},     /* Nd */ {0x0301, false}, /* combining acute */
      {0x0345, true},   /* combining but Alphabetic */ {U'€', false},
      {0x00A0, false},  {U'你', true},
      {0x1F600, false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_alphanumeric(c.c), c.expected) << uint32_t(c.c);
}

TEST(Chars, FullContextFreeLowercase) {
  struct Case {
    char32_t c;
    const char* expected;
  } cases[] = {
      {U'A', "a"},        {U'a', "a"},         {U'1', "1"},
      {U'Ä', "ä"},        {0x0130, "i\u0307"},                 // dotted capital I: two characters
      {U'Σ', "σ"},                                             // never the final form
      {U'ς', "ς"},        {U'ß', "ß"},         {0x2126, "ω"},  // ohm sign
      {0x023A, "\u2C65"},                                      // two UTF-8 bytes become three
      {U'你', "你"},
  };
  for (const Case& c : cases) EXPECT_EQ(lower(c.c), c.expected) << uint32_t(c.c);
}

TEST(Chars, DecodeStepsOverMalformedBytesOneAtATime) {
  std::string_view s = "a\xC3\xA4\xE2\x82\xAC\xF0\x9F\x98\x80\xFF\xC3(\xED\xA0\x80";
  std::u32string got;
  for (size_t i = 0; i < s.size();) got += decode(s, i);
  EXPECT_EQ(got, U"aä€😀\uFFFD\uFFFD(\uFFFD\uFFFD\uFFFD");
}

TEST(Chars, PreviousStartAndCount) {
  std::string_view s = "a\xC3\xA4\xE2\x82\xAC";
  EXPECT_EQ(previous_start(s, s.size()), 3u);
  EXPECT_EQ(previous_start(s, 3), 1u);
  EXPECT_EQ(previous_start(s, 1), 0u);
  EXPECT_EQ(count_chars(s), 3u);
}

}  // namespace
}  // namespace bv::unicode
