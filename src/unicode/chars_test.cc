#include "unicode/chars.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "unicode/tables.h"

namespace bv::unicode {
namespace {

std::string lower(char32_t c) {
  char buf[kMaxLowerBytes];
  return std::string(buf, write_lower(c, buf));
}

// The fast White_Space test in code against the generated property table.
TEST(Chars, WhiteSpaceMatchesTheUnicodePropertyEverywhere) {
  for (char32_t c = 0; c <= 0x10FFFF; ++c)
    ASSERT_EQ(is_white_space(c),
              bool(tables::kCharProps[tables::prop_record(c)].flags & tables::kWhiteSpace))
        << std::hex << uint32_t(c);
}

TEST(Chars, WhiteSpaceSet) {
  std::u32string expected = U"\t\n\v\f\r \u0085\u00A0\u1680\u2028\u2029\u202F\u205F\u3000";
  for (char32_t c = 0x2000; c <= 0x200A; ++c) expected += c;
  std::u32string got;
  for (char32_t c = 0; c <= 0x10FFFF; ++c)
    if (is_white_space(c)) got += c;
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(got, expected);
  // Neither the zero-width space nor the byte-order mark nor the Mongolian
  // vowel separator (once a space) counts.
  for (char32_t c : {0x200B, 0xFEFF, 0x180E, 0x1C, 0x1F})
    EXPECT_FALSE(is_white_space(c)) << uint32_t(c);
}

TEST(Chars, AsciiTablesAgreeWithTheGeneratedTables) {
  for (char32_t c = 0; c < 0x80; ++c) {
    EXPECT_EQ(is_alphanumeric(c), detail::is_alphanumeric_slow(c)) << uint32_t(c);
    const tables::CharProps& p = tables::kCharProps[tables::prop_record(c)];
    EXPECT_EQ(lower(c), std::string(1, char(int32_t(c) + p.lower))) << uint32_t(c);
  }
}

TEST(Chars, Alphanumeric) {
  struct Case {
    char32_t c;
    bool expected;
  } cases[] = {
      {U'a', true},
      {U'Z', true},
      {U'7', true},
      {U'_', false},
      {U'\'', false},
      {U'-', false},
      {U'Ä', true},
      {U'ß', true},
      {U'Ⅻ', true},     // Nl
      {U'²', true},     // No
      {U'٣', true},     // Nd
      {0x0301, false},  // combining acute
      {0x0345, true},   // combining but Alphabetic
      {U'€', false},
      {0x00A0, false},
      {U'你', true},
      {0x1F600, false},
      // Letters and digits of Unicode 15.1, 16.0 and 17.0.
      {0x2EBF0, true},  // CJK Extension I
      {0x10D50, true},  // GARAY CAPITAL LETTER A
      {0x10D40, true},  // GARAY DIGIT ZERO
      {0x16EBB, true},  // BERIA ERFE SMALL LETTER ARKAB
      {0x11DE0, true},  // TOLONG SIKI DIGIT ZERO
      {0x20C1, false},  // SAUDI RIYAL SIGN
  };
  for (const Case& c : cases) EXPECT_EQ(is_alphanumeric(c.c), c.expected) << uint32_t(c.c);
}

TEST(Chars, FullContextFreeLowercase) {
  struct Case {
    char32_t c;
    const char* expected;
  } cases[] = {
      {U'A', "a"},
      {U'a', "a"},
      {U'1', "1"},
      {U'Ä', "ä"},
      {0x0130, "i\u0307"},  // dotted capital I: two characters
      {U'Σ', "σ"},          // never the final form
      {U'ς', "ς"},
      {U'ß', "ß"},
      {0x2126, "ω"},       // ohm sign
      {0x023A, "\u2C65"},  // two UTF-8 bytes become three
      {U'你', "你"},
      {0x1C89, "\u1C8A"},        // CYRILLIC CAPITAL LETTER TJE, Unicode 16.0
      {0x10D50, "\U00010D70"},   // GARAY CAPITAL LETTER A, Unicode 16.0
      {0xA7CE, "\uA7CF"},        // LATIN CAPITAL LETTER PHARYNGEAL VOICED FRICATIVE, Unicode 17.0
      {0x1E9E, "\u00DF"},        // capital sharp s
      {0xD800, "\xED\xA0\x80"},  // a surrogate maps to itself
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
