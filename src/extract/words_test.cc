#include "extract/words.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <random>

namespace bv {
namespace {

struct Case {
  const char* text;
  const char* words;
  const char* comparison;  // with operators kept
};

TEST(Normalise, Words) {
  const Case cases[] = {
      {"# see path/to/file.py:42", "see path to file py 42", "see path to file py 42"},
      {"don't", "don t", "don t"},
      {"snake_case_name", "snake case name", "snake case name"},
      {"IPv6 and 3.14", "ipv6 and 3 14", "ipv6 and 3 14"},
      {"Ä and ä", "ä and ä", "ä and ä"},
      {"\u0130stanbul", "i\u0307stanbul", "i\u0307stanbul"},
      {"\u03A3\u039F\u03A3", "\u03C3\u03BF\u03C3", "\u03C3\u03BF\u03C3"},  // no final sigma
      {"caf\u00E9", "caf\u00E9", "caf\u00E9"},                             // precomposed: one word
      {"cafe\u0301s", "cafe s", "cafe s"},                     // combining accent splits
      {"x\u00B2 \u2167", "x\u00B2 \u2177", "x\u00B2 \u2177"},  // No, Nl
      {"  #  ### #\n#", "", ""},
      {"'''!?.'''", "", ""},
      {"r\"\"\"Raw text.\"\"\"", "r raw text", "r raw text"},
      {"a != b", "a b", "a ! = b"},
      {"x -> y", "x y", "x > y"},
      {"<br>", "br", "< br >"},
      {"-1", "1", "- 1"},
      {"x -1 and (-2)", "x 1 and 2", "x - 1 and - 2"},
      {"a-1", "a 1", "a 1"},
      {"x - 1", "x 1", "x 1"},
      {"a = b <= c", "a b c", "a = b < = c"},
      {"> quoted -> here", "quoted here", "quoted > here"},
      {"a ! b", "a b", "a b"},
      {"a -\n1", "a 1", "a 1"},                  // the next character is on this line only
      {"a\n-1", "a 1", "a - 1"},                 // a new line has no previous character
      {"======\nword\n------", "word", "word"},  // rules of signs add nothing
      {"= !=\nx", "x", "x"},
      {"x\u00A0=\u2003y", "x y", "x = y"},
      {"\u00E9-1 \u00E9 -1 -> z", "\u00E9 1 \u00E9 1 z", "\u00E9 1 \u00E9 - 1 > z"},
      {"a\n> b", "a b", "a b"},
      {"Returns the sum of all values; a value <= 0 means -1 -> NaN, unless x != y.\r\n",
       "returns the sum of all values a value 0 means 1 nan unless x y",
       "returns the sum of all values a value < = 0 means - 1 > nan unless x ! = y"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(normalise(c.text, false), c.words) << c.text;
    EXPECT_EQ(normalise(c.text, true), c.comparison) << c.text;
    EXPECT_EQ(count_words_without_operators(c.comparison), count_words(c.words)) << c.text;
  }
}

// The word rules written out plainly for ASCII text, one character at a
// time, as a model for the fast paths that take sixteen bytes at once.
std::string model(std::string_view text, bool keep_operators) {
  auto alnum = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; };
  std::string buffer;
  size_t start = 0;
  while (start <= text.size()) {
    size_t nl = std::min(text.find('\n', start), text.size());
    std::string_view line = text.substr(start, nl - start);
    bool line_has_word = std::any_of(line.begin(), line.end(), alnum);
    bool word_seen = false;
    for (size_t i = 0; i < line.size(); ++i) {
      char c = line[i];
      char next = i + 1 < line.size() ? line[i + 1] : '\0';
      bool previous_alnum = i > 0 && alnum(line[i - 1]);
      if (alnum(c)) {
        buffer += char(std::tolower(static_cast<unsigned char>(c)));
        word_seen = true;
      } else if (keep_operators && std::string_view("!-<=>").find(c) != std::string_view::npos &&
                 line_has_word &&
                 (c == '<' || c == '=' || (c == '!' && next == '=') ||
                  (c == '-' && std::isdigit(static_cast<unsigned char>(next)) && !previous_alnum) ||
                  (c == '>' && word_seen))) {
        buffer += {' ', c, ' '};
      } else {
        buffer += ' ';
      }
    }
    buffer += ' ';
    start = nl + 1;
  }
  std::string out;
  for (std::string_view w : split_words(buffer)) {
    if (!out.empty()) out += ' ';
    out += w;
  }
  return out;
}

TEST(Normalise, AgreesWithThePlainModelOnRandomAsciiText) {
  const std::string_view alphabet = "aZ9_ ' \t.,;:#\"-!<=>\n\r\x0B/()xyzXYZ019";
  std::mt19937 random(20261216);
  for (int round = 0; round < 3000; ++round) {
    std::string text(random() % 90, ' ');
    for (char& c : text) c = alphabet[random() % alphabet.size()];
    for (bool ops : {false, true}) ASSERT_EQ(normalise(text, ops), model(text, ops)) << text;
    ASSERT_EQ(count_words_without_operators(normalise(text, true)),
              count_words(normalise(text, false)))
        << text;
    ASSERT_EQ(count_normalised_words(normalise(text, false)), count_words(normalise(text, false)));
  }
}

// A long text is normalised in pieces of whole lines: lines of every length
// around the pieces' edges, and pieces that yield no word at all, give what
// the whole text does.
TEST(Normalise, LongTextsAgreeWithThePlainModel) {
  const std::string_view alphabet = "aZ9_ ' \t.,;:#\"-!<=>\r/()xyzXYZ019";
  std::mt19937 random(20261217);
  std::string text;
  while (text.size() < (size_t(600) << 10)) {
    switch (random() % 4) {
      case 0:  // a run of lines without words
        for (size_t k = random() % 40000; k > 0; --k) text += "#\n";
        break;
      case 1:  // one long line
        for (size_t k = random() % 100000; k > 0; --k) text += alphabet[random() % alphabet.size()];
        text += '\n';
        break;
      default:  // ordinary lines
        for (size_t k = random() % 2000; k > 0; --k)
          text += random() % 8 == 0 ? '\n' : alphabet[random() % alphabet.size()];
    }
  }
  for (bool ops : {false, true}) EXPECT_EQ(normalise(text, ops), model(text, ops));
  for (bool ops : {false, true}) EXPECT_EQ(normalise(text + "a", ops), model(text + "a", ops));
}

TEST(Normalise, WrappingAndIndentationDoNotMatter) {
  std::string_view narrow = "# The quick brown fox\n"
                            "# jumps over the lazy\n"
                            "# dog; then it rests.";
  std::string_view wide = "    #   The quick brown fox jumps over the lazy dog;\r\n"
                          "    #   then it rests.";
  EXPECT_EQ(normalise(narrow, false), normalise(wide, false));
  EXPECT_EQ(normalise(narrow, true), normalise(wide, true));
  EXPECT_EQ(count_words(normalise(narrow, false)), 12u);
}

TEST(Words, SplitAndCountAtAnyWhiteSpace) {
  using V = std::vector<std::string_view>;
  std::string_view s = "  a  b\u3000c\nd\u00A0\u00E9 ";
  EXPECT_EQ(split_words(s), (V{"a", "b", "c", "d", "\u00E9"}));
  EXPECT_EQ(count_words(s), 5u);
  EXPECT_EQ(split_words(" \t "), V{});
  EXPECT_EQ(count_words(""), 0u);
  for (auto [text, n] : {std::pair{"a", 1},
                         {" a", 1},
                         {"a  b\tc\n", 3},
                         {"\x0B\x0C\r", 0},
                         {"a\x1F b", 2},
                         {"ab", 1}})
    EXPECT_EQ(count_words(text), uint64_t(n)) << text;
  EXPECT_EQ(split_words("a\u200Bb"), (V{"a\u200Bb"}));
}

// A byte that starts no well-formed sequence is part of a word, whatever
// follows it: a cut-short sequence does not swallow the space after it.
TEST(Words, NextWordStepsThroughIllFormedText) {
  const std::string_view s = "\xFF \xE2\x80\xA8"
                             "a\xE2\x80 b\xC2\x85\xC2";
  size_t pos = 0;
  EXPECT_EQ(next_word(s, pos), "\xFF");
  EXPECT_EQ(pos, 1u);
  EXPECT_EQ(next_word(s, pos), "a\xE2\x80");
  EXPECT_EQ(next_word(s, pos), "b");
  EXPECT_EQ(next_word(s, pos), "\xC2");
  EXPECT_EQ(pos, s.size());
  EXPECT_EQ(next_word(s, pos), "");
  EXPECT_EQ(pos, s.size());
  EXPECT_EQ(count_words(s), 4u);
}

// ASCII text is counted sixteen bytes at a time: words and white space
// falling on either side of those blocks, and a non-ASCII space anywhere,
// must count as they split.
TEST(Words, CountAgreesWithSplitOnLongText) {
  const std::string_view pieces[] = {"a",    "bc",   " ",      "  ",     "\t",     "\n",  "\r\n",
                                     "\x0B", "\x1F", "\u00A0", "\u3000", "\u00E9", "word"};
  std::mt19937 random(16122026);
  for (int round = 0; round < 2000; ++round) {
    std::string text;
    for (int k = random() % 30; k > 0; --k) text += pieces[random() % std::size(pieces)];
    ASSERT_EQ(count_words(text), split_words(text).size()) << text;
  }
}

}  // namespace
}  // namespace bv
