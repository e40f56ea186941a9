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
  EXPECT_EQ(describe_toml_error("x = \xc3\xa9" "a", {1, 5}, {1, 7}, "m"),
            "TOML parse error at line 1, column 5\n  |\n1 | x = \xc3\xa9" "a\n  |     ^^^\nm\n");
}

TEST(DescribeTomlError, PositionPastTheEndOfTheText) {
  EXPECT_EQ(describe_toml_error("a = ", {1, 9}, {1, 9}, "end of file"),
            "TOML parse error at line 1, column 5\n  |\n1 | a = \n  |     ^\nend of file\n");
  EXPECT_EQ(describe_toml_error("a", {3, 1}, {3, 1}, "m"),
            "TOML parse error at line 3, column 1\n  |\n3 | \n  | ^\nm\n");
  EXPECT_EQ(describe_toml_error("a", {0, 0}, {0, 0}, "no place"), "no place\n");
}

TEST(DescribeTomlError, MessageStaysOnOneLine) {
  EXPECT_EQ(describe_toml_error("a = tru\n", {1, 8}, {1, 8}, "saw 'tru\n\x01'"),
            "TOML parse error at line 1, column 8\n  |\n1 | a = tru\n  |        ^\nsaw 'tru\\n\\x01'\n");
}

}  // namespace
}  // namespace bv
