#include "unicode/normalize.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace bv::unicode {
namespace {

std::string hex(std::u32string_view s) {
  std::string out;
  char buf[16];
  for (char32_t c : s) {
    std::snprintf(buf, sizeof buf, " %04X", unsigned(c));
    out += buf;
  }
  return out;
}

// Answers of CPython 3.15's unicodedata.normalize("NFKC", text).
TEST(Normalize, NfkcAsCPythonGivesIt) {
  struct Case {
    std::u32string_view text, expected;
  } cases[] = {
      {U"", U""},
      {U"abc", U"abc"},
      // Compatibility forms that fold an identifier to a constant.
      {U"\uFF2E\uFF4F\uFF4E\uFF45", U"None"},                  // fullwidth
      {U"\U0001D40D\U0001D428\U0001D427\U0001D41E", U"None"},  // mathematical bold
      {U"\u2115one", U"None"},                                 // double-struck N
      {U"\u1D40rue", U"True"},                                 // modifier letter T
      {U"\u210C", U"H"},
      {U"\uFB01", U"fi"},
      {U"\u00AA", U"a"},
      {U"\u017F", U"s"},
      {U"\u2460", U"1"},
      {U"\u00BD", U"1\u20442"},
      {U"\u01C4", U"D\u017D"},  // decomposes, then composes again
      {U"\u3300", U"\u30A2\u30D1\u30FC\u30C8"},
      {U"\uFDFA", U"\u0635\u0644\u0649 \u0627\u0644\u0644\u0647 \u0639\u0644\u064A\u0647 "
                  U"\u0648\u0633\u0644\u0645"},
      {U"\u309B", U" \u3099"},
      {U"\uFF9E", U"\u3099"},
      {U"\u0F77", U"\u0FB2\u0F71\u0F80"},
      // Singletons and canonical equivalents.
      {U"\u2126", U"\u03A9"},
      {U"\u212B", U"\u00C5"},
      {U"\u0340", U"\u0300"},
      {U"\u0344", U"\u0308\u0301"},
      {U"\U0002F800", U"\u4E3D"},
      {U"\u0958", U"\u0915\u093C"},  // excluded from composition
      // Composition, canonical ordering and blocking.
      {U"e\u0301", U"\u00E9"},
      {U"A\u030A", U"\u00C5"},
      {U"\u00C5\u0301", U"\u01FA"},
      {U"\u1E9B", U"\u1E61"},
      {U"\u1E9B\u0323", U"\u1E69"},
      {U"a\u0301\u0328", U"\u0105\u0301"},
      {U"a\u0301\u0300", U"\u00E1\u0300"},  // the second mark of class 230 is blocked
      {U"q\u0307\u0323", U"q\u0323\u0307"},
      {U"\u1E0B\u0323", U"\u1E0D\u0307"},
      {U"A\u0300\u0301\u0327", U"\u00C0\u0327\u0301"},
      {U"\u0B47\u0B3E", U"\u0B4B"},  // two starters compose
      // Hangul by arithmetic.
      {U"\u1100\u1161", U"\uAC00"},
      {U"\uAC00\u11A8", U"\uAC01"},
      {U"\u1100\u1161\u11A8", U"\uAC01"},
      {U"\uAC01", U"\uAC01"},
  };
  for (const Case& c : cases) EXPECT_EQ(hex(nfkc(c.text)), hex(c.expected)) << hex(c.text);
}

// A long run of combining marks (which only a hostile text has) is put in
// canonical order as a short one is: below (220) before above (230), each
// class in its written order, the first above mark composed with the base.
TEST(Normalize, LongRunsOfMarksAreOrdered) {
  std::u32string text = U"a";
  std::u32string expected = U"\u00E1";
  const size_t marks = 20000;
  for (size_t k = 0; k < marks; ++k) text += k % 2 ? U'\u0316' : U'\u0301';
  for (size_t k = 0; k < marks / 2; ++k) expected.insert(expected.begin() + 1, U'\u0316');
  for (size_t k = 1; k < marks / 2; ++k) expected += U'\u0301';
  EXPECT_EQ(nfkc(text), expected);
}

}  // namespace
}  // namespace bv::unicode
