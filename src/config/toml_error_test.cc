#include "config/toml_error.h"

#include <gtest/gtest.h>

namespace bv {
namespace {

TEST(DescribeTomlError, GutterSourceLineAndCarets) {
  EXPECT_EQ(describe_toml_error("a = 1\nb = tru\n", {2, 5}, {2, 5}, "expected a value"),
            "TOML parse error at line 2, column 5\n"
            "  |\n"
            "2 | b = tru\n"
            "  |     ^\n"
            "expected a value\n");
}

TEST(DescribeTomlError, ColumnsCountCharactersAndSpansStopAtTheLineEnd) {
  // "é" is two bytes but one column; the span covers bytes, cut at the line end.
  std::string text = std::string(9, '\n') + "k\xc3\xa9 = [1,\r\nnext";
  EXPECT_EQ(describe_toml_error(text, {10, 3}, {10, 40}, "unterminated"),
            "TOML parse error at line 10, column 3\n"
            "   |\n"
            "10 | k\xc3\xa9 = [1,\n"
            "   |   ^^^^^^\n"
            "unterminated\n");
  // A span over two characters of which one is two bytes long gets three carets.
  EXPECT_EQ(describe_toml_error("x = \xc3\xa9"
                                "a",
                                {1, 5}, {1, 7}, "m"),
            "TOML parse error at line 1, column 5\n  |\n1 | x = \xc3\xa9"
            "a\n  |     ^^^\nm\n");
}

TEST(DescribeTomlError, PositionPastTheEndOfTheText) {
  EXPECT_EQ(describe_toml_error("a = ", {1, 9}, {1, 9}, "end of file"),
            "TOML parse error at line 1, column 5\n  |\n1 | a = \n  |     ^\nend of file\n");
  EXPECT_EQ(describe_toml_error("a", {3, 1}, {3, 1}, "m"),
            "TOML parse error at line 3, column 1\n  |\n3 | \n  | ^\nm\n");
  EXPECT_EQ(describe_toml_error("a", {0, 0}, {0, 0}, "no place"), "no place\n");
}

TEST(DescribeTomlError, MessageStaysOnOneLine) {
  EXPECT_EQ(
      describe_toml_error("a = tru\n", {1, 8}, {1, 8}, "saw 'tru\n\x01'"),
      "TOML parse error at line 1, column 8\n  |\n1 | a = tru\n  |        ^\nsaw 'tru\\n\\x01'\n");
}

TEST(DescribeTomlError, ControlCharactersAreEscapedAndCaretsFollowTheEscapes) {
  // Terminal escape sequences (OSC ... BEL, CSI) in the line and the message.
  EXPECT_EQ(describe_toml_error("a = \"\x1b]0;x\x07\" \x1b[2J\n", {1, 14}, {1, 18}, "saw '\x1b'"),
            "TOML parse error at line 1, column 14\n"
            "  |\n"
            "1 | a = \"\\x1b]0;x\\x07\" \\x1b[2J\n"
            "  |                    ^^^^^^^\n"
            "saw '\\x1b'\n");
  // Tabs, DEL and the C1 controls U+0080..U+009F (here U+009B, a one-character CSI).
  EXPECT_EQ(describe_toml_error("k =\t\xc2\x9b\x7f 1\n", {1, 5}, {1, 6}, "saw '\xc2\x9b'"),
            "TOML parse error at line 1, column 5\n"
            "  |\n"
            "1 | k =\\t\\u009b\\x7f 1\n"
            "  |      ^^^^^^\n"
            "saw '\\u009b'\n");
}

TEST(DescribeTomlError, LongLinesAreCutAroundTheError) {
  std::string digits;
  for (int i = 0; i < 1000; ++i) digits += char('0' + i % 10);
  const std::string line = "k = " + digits;  // 1004 characters
  const std::string cut = "\xe2\x80\xa6";
  auto describe = [&](size_t begin, size_t end) {
    return describe_toml_error(line + "\n", {1, begin}, {1, end}, "m");
  };
  auto expected = [](size_t column, std::string shown, size_t caret, size_t carets) {
    return "TOML parse error at line 1, column " + std::to_string(column) + "\n  |\n1 | " + shown +
           "\n  |" + std::string(caret, ' ') + std::string(carets, '^') + "\nm\n";
  };
  // In the middle: 60 characters before the error stay, 200 in all.
  EXPECT_EQ(describe(505, 507), expected(505, cut + line.substr(444, 200) + cut, 62, 2));
  // Near the start only the end is cut, and so are carets running past it.
  EXPECT_EQ(describe(3, 2000), expected(3, line.substr(0, 200) + cut, 3, 198));
  // Past the end of the line the caret follows its last 200 characters.
  EXPECT_EQ(describe(1100, 1100), expected(1005, cut + line.substr(804), 202, 1));

  // A window edge falling inside an escape drops the whole character.
  std::string groups;
  for (int i = 0; i < 100; ++i)
    groups += "\x01"
              "abc";  // 7 columns each when shown
  std::string shown = "abc";
  for (int i = 25; i < 53; ++i) shown += "\\x01abc";
  EXPECT_EQ(describe_toml_error(groups, {1, 133}, {1, 134}, "m"),
            expected(133, cut + shown + cut, 61, 4));
}

TEST(DescribeTomlError, OutputStaysSmallForHugeLinesAndMessages) {
  // A line of a million escape characters, all of it the error's span, and a
  // message quoting all of it.
  const std::string huge(1'000'000, '\x1b');
  auto escapes = [](size_t n) {
    std::string s;
    for (size_t i = 0; i < n; ++i) s += "\\x1b";
    return s;
  };
  EXPECT_EQ(describe_toml_error(huge, {1, 1}, {1, huge.size() + 1}, huge),
            "TOML parse error at line 1, column 1\n  |\n1 | " + escapes(50) + "\xe2\x80\xa6\n  | " +
                std::string(200, '^') + "\n" + escapes(125) + "\xe2\x80\xa6\n");
}

}  // namespace
}  // namespace bv
