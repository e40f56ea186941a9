#include "extract/line_index.h"

#include <gtest/gtest.h>

#include "extract/text.h"

namespace bv {
namespace {

TEST(LineIndex, EveryKindOfBreakEndsALine) {
  // Lines: "a" \n, "b" \r\n, "c" \r, "" \r, "d".
  std::string_view text = "a\nb\r\nc\r\rd";
  LineIndex index(text);
  EXPECT_EQ(index.line_count(), 5u);
  struct Case {
    uint32_t offset, line;
  } cases[] = {{0, 1}, {1, 1}, {2, 2}, {3, 2}, {4, 2}, {5, 3}, {6, 3}, {7, 4}, {8, 5}, {9, 5}};
  for (Case c : cases) EXPECT_EQ(index.line_of(c.offset), c.line) << c.offset;
  EXPECT_EQ(index.line_start(4), 7u);
}

TEST(LineIndex, LineFeedsOnly) {
  struct Case {
    std::string_view text;
    std::vector<uint32_t> starts;
  } cases[] = {
      {"", {0}}, {"abc", {0}}, {"\n", {0, 1}}, {"a\n\nb\n", {0, 2, 3, 5}}, {"\n\n", {0, 1, 2}},
  };
  for (const Case& c : cases) {
    LineIndex index(c.text);
    ASSERT_EQ(index.line_count(), c.starts.size()) << c.text;
    for (uint32_t line = 1; line <= c.starts.size(); ++line)
      EXPECT_EQ(index.line_start(line), c.starts[line - 1]) << c.text;
  }
}

TEST(LineIndex, LongTextsOfLineFeedsAtEveryPosition) {
  // Lines of every length from 0 up, so breaks fall at every position of a
  // 32-byte block, and runs of empty lines denser than one in 32 bytes.
  std::string text;
  std::vector<uint32_t> starts{0};
  for (int k = 0; k < 200; ++k) {
    text.append(size_t(k % 37 < 30 ? k % 37 : 0), 'x');
    text += '\n';
    starts.push_back(uint32_t(text.size()));
  }
  text += "tail";
  LineIndex index(text);
  ASSERT_EQ(index.line_count(), starts.size());
  for (uint32_t line = 1; line <= starts.size(); ++line)
    EXPECT_EQ(index.line_start(line), starts[line - 1]) << line;
  EXPECT_EQ(index.line_of(uint32_t(text.size())), starts.size());

  // Nothing but breaks: far more lines than room is first made for.
  const std::string breaks(1000, '\n');
  LineIndex dense(breaks);
  ASSERT_EQ(dense.line_count(), 1001u);
  for (uint32_t line = 1; line <= 1001; ++line) EXPECT_EQ(dense.line_start(line), line - 1);
}

TEST(LineIndex, LongTextsWithBreaksAtEveryPosition) {
  // Breaks on both sides of every 16-byte boundary, a `\r\n` pair split by
  // one, lone `\r`s and a text whose last break is its last byte.
  std::string text;
  std::vector<uint32_t> starts{0};
  for (int k = 0; k < 40; ++k) {
    text.append(size_t(k % 17 + 1), 'x');
    const char* brk = k % 3 == 0 ? "\r\n" : k % 3 == 1 ? "\r" : "\n";
    text += brk;
    starts.push_back(uint32_t(text.size()));
  }
  LineIndex index(text);
  ASSERT_EQ(index.line_count(), starts.size());
  for (uint32_t line = 1; line <= starts.size(); ++line) {
    EXPECT_EQ(index.line_start(line), starts[line - 1]) << line;
    EXPECT_EQ(index.line_of(starts[line - 1]), line);
  }
}

TEST(LineIndex, CrLfAndLfNumberLinesAlike) {
  LineIndex lf("one\ntwo\n\nthree\n");
  LineIndex crlf("one\r\ntwo\r\n\r\nthree\r\n");
  EXPECT_EQ(lf.line_count(), crlf.line_count());
  EXPECT_EQ(lf.line_of(9), 4u);  // "three"
  EXPECT_EQ(crlf.line_of(12), 4u);
}

TEST(LineIndex, ContentsStartSkipsAByteOrderMark) {
  EXPECT_EQ(contents_start("\xEF\xBB\xBF# hi"), 3u);
  EXPECT_EQ(contents_start("# hi"), 0u);
  EXPECT_EQ(contents_start("\xEF\xBB"), 0u);
}

TEST(Text, TrimUsesUnicodeWhiteSpace) {
  EXPECT_EQ(trim("\u3000 \u00A0 a b \u2029\t"), "a b");
  EXPECT_EQ(trim(" \u00E9 "), "\u00E9");  // a letter whose UTF-8 bytes resemble nothing
  EXPECT_TRUE(is_blank(" \u2003\x0B\x0C"));
  EXPECT_FALSE(is_blank("\u200B"));  // zero width space is not White_Space
}

// Spaces are skipped eight at a time: indentation of any width, and the
// White_Space after it, must trim as one character at a time would.
TEST(Text, TrimAtEveryIndentation) {
  for (size_t spaces = 0; spaces <= 34; ++spaces) {
    const std::string pad(spaces, ' ');
    for (std::string_view rest : {"x", "\tx", "\u3000x", "", "\t", "\u00E9 "}) {
      const std::string text = pad + std::string(rest) + "  ";
      std::string_view expected = rest;
      while (!expected.empty() && (expected[0] == '\t' || expected[0] == ' '))
        expected.remove_prefix(1);
      if (expected.starts_with("\u3000")) expected.remove_prefix(3);
      while (!expected.empty() && expected.back() == ' ') expected.remove_suffix(1);
      EXPECT_EQ(trim(text), expected) << spaces << " " << rest;
      EXPECT_EQ(trim_start(pad + "\x7F"), "\x7F");
    }
  }
}

// One index serves file after file: nothing of a longer text, nor of
// another kind of line break, is left over for the next.
TEST(LineIndex, ReusedForTextAfterText) {
  LineIndex index;
  const std::string long_text = std::string(1000, '\n');
  for (std::string_view text : {std::string_view(long_text), std::string_view("a\r\nb\rc"),
                                std::string_view("x\ny"), std::string_view("")}) {
    index.assign(text);
    const LineIndex fresh(text);
    ASSERT_EQ(index.line_count(), fresh.line_count());
    for (uint32_t k = 0; k <= text.size(); ++k) EXPECT_EQ(index.line_of(k), fresh.line_of(k));
  }
  EXPECT_EQ(index.line_count(), 1u);
}

// Texts of short lines keep only some starts and count the rest: every
// lookup must still agree with counting from the start, with lines long and
// short, each kind of break, and breaks at every distance from a kept start.
TEST(LineIndex, SparseAndDenseAgreeWithCounting) {
  uint64_t state = 7;
  auto next = [&](uint64_t bound) {
    state = state * 6364136223846793005u + 1442695040888963407u;
    return (state >> 33) % bound;
  };
  for (int round = 0; round < 12; ++round) {
    std::string text;
    const uint64_t longest = round % 3 == 0 ? 3 : round % 3 == 1 ? 40 : 5000;
    while (text.size() < 20000) {
      text.append(next(longest), 'x');
      const uint64_t b = next(round < 6 ? 1 : 3);
      text += b == 0 ? "\n" : b == 1 ? "\r\n" : "\r";
    }
    if (round % 2) text += "tail";
    // Counted from the start: the line of every offset and every line's start.
    std::vector<uint32_t> line_of(text.size() + 1), starts{0};
    uint32_t line = 1;
    for (size_t i = 0; i <= text.size(); ++i) {
      line_of[i] = line;
      const bool lone_cr = text[i] == '\r' && !(i + 1 < text.size() && text[i + 1] == '\n');
      if (i < text.size() && (text[i] == '\n' || lone_cr)) {
        ++line;
        starts.push_back(uint32_t(i + 1));
      }
    }
    const LineIndex index(text);
    ASSERT_EQ(index.line_count(), starts.size()) << round;
    for (uint32_t k = 1; k <= starts.size(); ++k)
      ASSERT_EQ(index.line_start(k), starts[k - 1]) << round << " line " << k;
    for (uint32_t i = 0; i <= text.size(); ++i)
      ASSERT_EQ(index.line_of(i), line_of[i]) << round << " offset " << i;
  }
}

}  // namespace
}  // namespace bv
