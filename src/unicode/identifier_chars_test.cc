#include "unicode/identifier_chars.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace bv::unicode {
namespace {

// CPython 3.15's answers: chr(c).isidentifier(), ("a" + chr(c)).isidentifier()
// and chr(c).isprintable().
TEST(IdentifierChars, StartContinueAndPrintableAsCPythonDecides) {
  struct Case {
    char32_t c;
    bool start, cont, printable;
  } cases[] = {
      {U'_', true, true, true},
      {U'a', true, true, true},
      {U'1', false, true, true},
      // Letters and digits of Unicode 15.1, 16.0 and 17.0.
      {0x2EBF0, true, true, true},   // CJK UNIFIED IDEOGRAPH-2EBF0 (Extension I)
      {0x10D50, true, true, true},   // GARAY CAPITAL LETTER A
      {0x16EBB, true, true, true},   // BERIA ERFE SMALL LETTER ARKAB
      {0x11DE0, false, true, true},  // TOLONG SIKI DIGIT ZERO
      {0x20C1, false, false, true},  // SAUDI RIYAL SIGN
      // Continue characters since Unicode 15.1: the katakana middle dots and
      // the joiners (which are not printable).
      {0x30FB, false, true, true},
      {0xFF65, false, true, true},
      {0x200C, false, true, false},
      {0x200D, false, true, false},
      // Other_ID_Start and Other_ID_Continue.
      {0x2118, true, true, true},   // SCRIPT CAPITAL P
      {0x212E, true, true, true},   // ESTIMATED SYMBOL
      {0x1885, true, true, true},   // MONGOLIAN LETTER ALI GALI BALUDA (Mn)
      {0x00B7, false, true, true},  // MIDDLE DOT
      {0x0387, false, true, true},  // GREEK ANO TELEIA
      {0x1369, false, true, true},  // ETHIOPIC DIGIT ONE
      {0x19DA, false, true, true},  // NEW TAI LUE THAM DIGIT ONE
      // Left out of XID because NFKC would change their class.
      {0x309B, false, false, true},  // KATAKANA-HIRAGANA VOICED SOUND MARK
      {0x037A, false, false, true},  // GREEK YPOGEGRAMMENI
      {0x0E33, false, true, true},   // THAI CHARACTER SARA AM
      {0x2E2F, false, false, true},  // VERTICAL TILDE (Pattern_Syntax)
      {0xFF21, true, true, true},    // FULLWIDTH LATIN CAPITAL LETTER A
      {0xFF10, false, true, true},   // FULLWIDTH DIGIT ZERO
      {0x1D7CE, false, true, true},  // MATHEMATICAL BOLD DIGIT ZERO
      {0x24B6, false, false, true},  // CIRCLED LATIN CAPITAL LETTER A
      {0x1F600, false, false, true},
      {0xFFFD, false, false, true},
      // Not printable: separators other than the space, controls, format,
      // private-use and unassigned characters.
      {U' ', false, false, true},
      {0x00A0, false, false, false},
      {0x3000, false, false, false},
      {0x2028, false, false, false},
      {0x0085, false, false, false},
      {0x00AD, false, false, false},
      {0xE0001, false, false, false},
      {0xE000, false, false, false},
      {0xF8FF, false, false, false},
      {0x0378, false, false, false},
      {0x10FFFF, false, false, false},
      {0x110000, false, false, false},  // past the last code point
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << uint32_t(c.c));
    EXPECT_EQ(is_identifier_start(c.c), c.start);
    EXPECT_EQ(is_identifier_continue(c.c), c.cont);
    EXPECT_EQ(is_printable(c.c), c.printable);
  }
}

TEST(IdentifierChars, EveryStartCharacterContinues) {
  for (char32_t c = 0; c <= 0x10FFFF; ++c)
    if (is_identifier_start(c)) {
      ASSERT_TRUE(is_identifier_continue(c)) << std::hex << uint32_t(c);
    }
}

}  // namespace
}  // namespace bv::unicode
