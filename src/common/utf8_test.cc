#include "common/utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace bv::utf8 {
namespace {

// One sequence at the start of a text: its verdict, code point and length
// (for an ill-formed one, the bytes one U+FFFD replaces).
struct Case {
  std::string bytes;
  bool valid;
  char32_t code_point;
  uint32_t length;
};

const Case kCases[] = {
    {"a", true, U'a', 1},
    {"\x7F", true, 0x7F, 1},
    {"\xC2\x80", true, 0x80, 2},
    {"\xC3\xA9", true, 0xE9, 2},
    {"\xDF\xBF", true, 0x7FF, 2},
    {"\xE0\xA0\x80", true, 0x800, 3},
    {"\xE2\x82\xAC", true, 0x20AC, 3},
    {"\xED\x9F\xBF", true, 0xD7FF, 3},
    {"\xEE\x80\x80", true, 0xE000, 3},
    {"\xEF\xBF\xBF", true, 0xFFFF, 3},
    {"\xF0\x90\x80\x80", true, 0x10000, 4},
    {"\xF0\x9F\x98\x80", true, 0x1F600, 4},
    {"\xF4\x8F\xBF\xBF", true, 0x10FFFF, 4},
    // Stray continuation bytes and bytes that never start a sequence.
    {"\x80", false, 0xFFFD, 1},
    {"\xBF", false, 0xFFFD, 1},
    {"\xF5\x80\x80\x80", false, 0xFFFD, 1},
    {"\xFF", false, 0xFFFD, 1},
    // Overlong forms: the lead alone, since no continuation could save it.
    {"\xC0\xAF", false, 0xFFFD, 1},
    {"\xC1\xBF", false, 0xFFFD, 1},
    {"\xE0\x9F\xBF", false, 0xFFFD, 1},
    {"\xF0\x8F\xBF\xBF", false, 0xFFFD, 1},
    // Surrogates and values above U+10FFFF.
    {"\xED\xA0\x80", false, 0xFFFD, 1},
    {"\xED\xBF\xBF", false, 0xFFFD, 1},
    {"\xF4\x90\x80\x80", false, 0xFFFD, 1},
    // Cut short by the end or by a byte that is no continuation: the lead
    // and the continuations read so far go together.
    {"\xC3", false, 0xFFFD, 1},
    {"\xE2", false, 0xFFFD, 1},
    {"\xE2\x82", false, 0xFFFD, 2},
    {"\xF0\x9F", false, 0xFFFD, 2},
    {"\xF0\x9F\x98", false, 0xFFFD, 3},
    {"\xC3"
     "a",
     false, 0xFFFD, 1},
    {"\xE2\x82"
     "a",
     false, 0xFFFD, 2},
    {"\xF0\x9F\x98"
     "a",
     false, 0xFFFD, 3},
    {"\xF0\x9F\x98\xC3\xA9", false, 0xFFFD, 3},
};

TEST(Utf8Decode, TableOfSequences) {
  for (const Case& c : kCases) {
    const Sequence q = decode(c.bytes, 0);
    EXPECT_EQ(q.valid, c.valid) << testing::PrintToString(c.bytes);
    EXPECT_EQ(q.code_point, c.code_point) << testing::PrintToString(c.bytes);
    EXPECT_EQ(q.length, c.length) << testing::PrintToString(c.bytes);
    // The decoder reads nothing past the sequence: the same answer at an
    // offset inside a longer text.
    const std::string text = "xy" + c.bytes;
    const Sequence at = decode(text, 2);
    EXPECT_EQ(at.length, c.length) << testing::PrintToString(c.bytes);
    EXPECT_EQ(at.valid, c.valid) << testing::PrintToString(c.bytes);
  }
}

// ASCII is skipped in blocks of 64, 16 or 8 bytes: a sequence must be found
// wherever it falls relative to those blocks, including one split across two
// blocks or cut short by the end of the text.
TEST(Utf8FirstInvalid, SameAnswerAtEveryOffset) {
  for (const Case& c : kCases) {
    // A case followed by more text is not cut short by the end; "a" after
    // it keeps the verdict of every case, since none is completed by "a".
    for (size_t before = 0; before <= 70; ++before) {
      for (size_t after : {0, 1, 7, 15, 16, 17, 63, 64, 65}) {
        const std::string text = std::string(before, 'a') + c.bytes + std::string(after, 'b');
        const size_t expected = c.valid ? text.size() : before;
        EXPECT_EQ(first_invalid(text), expected)
            << testing::PrintToString(c.bytes) << " " << before << " " << after;
        EXPECT_EQ(is_valid(text), c.valid);
      }
    }
  }
}

TEST(Utf8FirstInvalid, FindsTheFirstFaultAfterWellFormedText) {
  EXPECT_EQ(first_invalid(""), 0u);
  EXPECT_EQ(first_invalid(std::string(200, 'x')), 200u);
  // Non-ASCII inside each block, then a fault past a block boundary.
  std::string text;
  for (int k = 0; k < 40; ++k) text += "ab\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80";
  const size_t bad = text.size();
  text += "\xED\xA0\x80" + std::string(100, 'z') + "\xFF";
  EXPECT_EQ(first_invalid(text), bad);
  EXPECT_FALSE(is_valid(text));
}

}  // namespace
}  // namespace bv::utf8
