/*
 * Checks names in both directions against CPython's answers. char_name is tested on listed,
 * derived, Hangul and nameless code points. lookup_char_name is tested on either-case names,
 * derived forms, aliases and rejected spellings. Further checks cover a cap on query length and a
 * sweep showing that every non-empty name looks up to its own code point.
 */
#include "unicode/names.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace bv::unicode {
namespace {

// unicodedata.name of CPython 3.15, names derived from the code point
// included.
TEST(Names, NameOfACharacter) {
  struct Case {
    char32_t c;
    const char* name;
  } cases[] = {
      {U'a', "LATIN SMALL LETTER A"},
      {U' ', "SPACE"},
      {0x00A0, "NO-BREAK SPACE"},
      {0x0000, ""},  // controls have no name
      {0x0378, ""},  // unassigned
      {0xE000, ""},  // private use
      {0x110000, ""},
      {0x10D50, "GARAY CAPITAL LETTER A"},         // Unicode 16.0
      {0x16EBB, "BERIA ERFE SMALL LETTER ARKAB"},  // Unicode 17.0
      {0x20C1, "SAUDI RIYAL SIGN"},                // Unicode 17.0
      {0x1F600, "GRINNING FACE"},
      {0xFDFA, "ARABIC LIGATURE SALLALLAHOU ALAYHE WASALLAM"},
      {0x4E00, "CJK UNIFIED IDEOGRAPH-4E00"},
      {0x2EBF0, "CJK UNIFIED IDEOGRAPH-2EBF0"},  // Extension I
      {0x31350, "CJK UNIFIED IDEOGRAPH-31350"},
      {0xF900, "CJK COMPATIBILITY IDEOGRAPH-F900"},
      {0x2F800, "CJK COMPATIBILITY IDEOGRAPH-2F800"},
      {0xAC00, "HANGUL SYLLABLE GA"},
      {0xAC01, "HANGUL SYLLABLE GAG"},
      {0xD7A3, "HANGUL SYLLABLE HIH"},
      {0xC544, "HANGUL SYLLABLE A"},
      {0x17000, "TANGUT IDEOGRAPH-17000"},
      {0x18800, "TANGUT COMPONENT-001"},
      {0x18AFF, "TANGUT COMPONENT-768"},
      {0x18B00, "KHITAN SMALL SCRIPT CHARACTER-18B00"},
      {0x1B170, "NUSHU CHARACTER-1B170"},
      {0x13460, "EGYPTIAN HIEROGLYPH-13460"},
      {0x13000, "EGYPTIAN HIEROGLYPH A001"},
      {0xFE00, "VARIATION SELECTOR-1"},
      {0xE0100, "VARIATION SELECTOR-17"},
      {0xE01EF, "VARIATION SELECTOR-256"},
      {0x10FFFD, ""},
  };
  // Nameless code points, 0x110000 included, must give an empty string.
  for (const Case& c : cases) EXPECT_EQ(char_name(c.c), c.name) << std::hex << uint32_t(c.c);
}

// What \N{...} finds in CPython 3.15: names in either case, derived names,
// and formal aliases; no loose matching and no named sequences.
TEST(Names, LookupAsBackslashNDoes) {
  // The rejected spellings show that only letter case is loosened. Doubled or trailing spaces,
  // underscores, a hyphen for a space, extra or missing digits in derived names, and non-ASCII
  // letters all give -1.
  struct Case {
    const char* name;
    // -1 marks a query that must find nothing.
    int32_t code;
  } cases[] = {
      {"LATIN SMALL LETTER A", 0x61},
      {"latin small letter a", 0x61},
      {"Latin Small Letter A", 0x61},
      {"GARAY CAPITAL LETTER A", 0x10D50},
      {"BERIA ERFE SMALL LETTER ARKAB", 0x16EBB},
      {"CJK UNIFIED IDEOGRAPH-4E00", 0x4E00},
      {"cjk unified ideograph-4e00", 0x4E00},
      {"CJK UNIFIED IDEOGRAPH-2EBF0", 0x2EBF0},
      {"CJK UNIFIED IDEOGRAPH-323AF", 0x323AF},
      {"CJK UNIFIED IDEOGRAPH-04E00", -1},  // no extra leading zero
      {"CJK UNIFIED IDEOGRAPH-4E0", -1},
      {"CJK UNIFIED IDEOGRAPH-", -1},
      {"CJK UNIFIED IDEOGRAPH-A000", -1},  // not an ideograph
      {"CJK COMPATIBILITY IDEOGRAPH-F900", 0xF900},
      {"TANGUT IDEOGRAPH-17000", 0x17000},
      {"tangut ideograph-18d08", 0x18D08},
      {"TANGUT COMPONENT-001", 0x18800},
      {"TANGUT COMPONENT-1", -1},
      {"TANGUT COMPONENT-000", -1},
      {"KHITAN SMALL SCRIPT CHARACTER-18B00", 0x18B00},
      {"NUSHU CHARACTER-1B170", 0x1B170},
      {"EGYPTIAN HIEROGLYPH-13460", 0x13460},
      {"EGYPTIAN HIEROGLYPH A001", 0x13000},
      {"HANGUL SYLLABLE GA", 0xAC00},
      {"hangul syllable gag", 0xAC01},
      {"HANGUL SYLLABLE A", 0xC544},
      {"HANGUL SYLLABLE", -1},
      {"HANGUL SYLLABLE  GA", -1},
      {"HANGUL SYLLABLE GAX", -1},
      {"VARIATION SELECTOR-17", 0xE0100},
      {"VARIATION SELECTOR-256", 0xE01EF},
      {"VARIATION SELECTOR-017", -1},
      // Aliases: corrections, controls, alternates, figments, abbreviations.
      {"LATIN CAPITAL LETTER GHA", 0x01A2},
      {"LINE FEED", 0x0A},
      {"LF", 0x0A},
      {"EOL", 0x0A},
      {"NBSP", 0xA0},
      {"nbsp", 0xA0},
      {"BYTE ORDER MARK", 0xFEFF},
      {"ZWJ", 0x200D},
      {"VS1", 0xFE00},
      {"VS256", 0xE01EF},
      {"PADDING CHARACTER", 0x80},
      // Not characters, or not found.
      {"KEYCAP NUMBER SIGN", -1},  // a named sequence
      {"LATIN_SMALL_LETTER_A", -1},
      {"LATIN  SMALL LETTER A", -1},
      {"LATIN SMALL LETTER A ", -1},
      {"LATIN SMALL LETTER-A", -1},
      {"SEAL CHARACTER-2FFF0", -1},
      {"", -1},
      {"LATIN SMALL LETTER \xC3\x84", -1},
  };
  for (const Case& c : cases) EXPECT_EQ(lookup_char_name(c.name), c.code) << c.name;
}

TEST(Names, LongNamesAreNotFound) {
  // A hundred thousand letters exceed the length bound and are refused before the fixed-size
  // buffer is filled.
  EXPECT_EQ(lookup_char_name(std::string(100000, 'A')), -1);
  // A long real name is still found, so the bound does not refuse names that exist.
  EXPECT_EQ(lookup_char_name("ARABIC LIGATURE SALLALLAHOU ALAYHE WASALLAM"), 0xFDFA);
}

// Sweeps every code point. ASSERT stops at the first mismatch rather than reporting a flood of
// them.
TEST(Names, EveryNameLeadsBackToItsCharacter) {
  for (char32_t c = 0; c <= 0x10FFFF; ++c) {
    const std::string name = char_name(c);
    if (!name.empty()) {
      // The round trip also pins the derived and Hangul names, where lookup must pick the right
      // range and decomposition.
      ASSERT_EQ(lookup_char_name(name), int32_t(c)) << name;
    }
  }
}

}  // namespace
}  // namespace bv::unicode
