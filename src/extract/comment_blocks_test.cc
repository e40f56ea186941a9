/*
 * Checks find_comment_blocks on fixtures, reporting each block as its first and last line plus its
 * text. The cases cover joining across White_Space and `\` lines, splitting on code and left-out
 * comments, own-line detection at any indentation, and the machine-directive table.
 */
#include "extract/comment_blocks.h"

#include <gtest/gtest.h>

#include <string>

namespace bv {
namespace {

// Comment tokens of fixtures that hold no `#` inside strings: from each `#`
// to the end of its line.
python::CommentList naive_comments(std::string_view text) {
  python::CommentList out;
  // Each `#` starts one token, pushed by its start offset. Jumping to the line's end means a
  // second `#` on that line starts no new token.
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '#') continue;
    out.push_back(uint32_t(i));
    // `\r` ends a token too, so the bare-`\r` fixtures split into lines.
    size_t end = text.find_first_of("\r\n", i);
    if (end == std::string_view::npos) end = text.size();
    i = end;
  }
  return out;
}

// The texts of the blocks, each with its first and last line.
std::vector<std::string> blocks_of(std::string_view text) {
  LineIndex index(text);
  std::vector<std::string> out;
  for (TextRange r : find_comment_blocks(text, naive_comments(text), index))
    out.push_back(std::to_string(index.line_of(r.start)) + "-" +
                  std::to_string(index.line_of(r.end)) + " " +
                  std::string(text.substr(r.start, r.end - r.start)));
  return out;
}

using V = std::vector<std::string>;

TEST(CommentBlocks, WhiteSpaceAndContinuationsJoin) {
  EXPECT_EQ(blocks_of("# a\n\n  \t\n# b\n"), V{"1-4 # a\n\n  \t\n# b"});
  EXPECT_EQ(blocks_of("def f():\n    # a\n        # b\n# c\n"), V{"2-4 # a\n        # b\n# c"});
  EXPECT_EQ(blocks_of("# a\n\\\n# b"), V{"1-3 # a\n\\\n# b"});
  EXPECT_EQ(blocks_of("# a\r\n\\\r\n# b"), V{"1-3 # a\r\n\\\r\n# b"});
  EXPECT_EQ(blocks_of("# a\r\\\r# b"), V{"1-3 # a\r\\\r# b"});
  EXPECT_EQ(blocks_of("# a\n\u3000\n# b"), V{"1-3 # a\n\u3000\n# b"});
  EXPECT_EQ(blocks_of("#\n##\n"), V{"1-2 #\n##"});  // empty comments are prose
}

TEST(CommentBlocks, CodeAndLeftOutCommentsSplit) {
  EXPECT_EQ(blocks_of("# a\nx = 1\n# b\n"), (V{"1-1 # a", "3-3 # b"}));
  // "# t" is trailing and left out, but "x = 1" before it already breaks the gap.
  EXPECT_EQ(blocks_of("# a\nx = 1  # t\n# b\n"), (V{"1-1 # a", "3-3 # b"}));
  EXPECT_EQ(blocks_of("# a\n\\ x\n# b\n"), (V{"1-1 # a", "3-3 # b"}));
  // "# !BVR001" is neither `noqa` nor `type:`, so parse_marker is what leaves it out.
  for (const char* directive : {"# noqa", "##NOQA: E501", "#  type: ignore", "# !BVR001"})
    EXPECT_EQ(blocks_of(std::string("# a\n") + directive + "\n# b\n"), (V{"1-1 # a", "3-3 # b"}))
        << directive;
  // Before the first prose comment, a left-out comment changes nothing.
  EXPECT_EQ(blocks_of("#!/usr/bin/env python\n# -*- coding: utf-8 -*-\n# a\n"), V{"3-3 # a"});
}

TEST(CommentBlocks, OwnLineComments) {
  EXPECT_EQ(blocks_of("f(a,\n  # inside\n  b)\n"), V{"2-2 # inside"});
  EXPECT_EQ(blocks_of("\xEF\xBB\xBF# first\n"), V{"1-1 # first"});
  EXPECT_EQ(blocks_of("\f\t # ff\n"), V{"1-1 # ff"});
  // NBSP is White_Space but not a space, tab or form feed, so the comment counts as trailing.
  EXPECT_EQ(blocks_of("x\u00A0# nbsp is not indentation\n"), V{});
}

// Indentation is read back eight spaces at a time.
TEST(CommentBlocks, OwnLineAtAnyIndentation) {
  // 7 spaces use only the byte loop, 9 and 17 mix whole steps with bytes, and 8, 16 and 24 use
  // whole steps. The BOM case checks that a step never reads before the contents' start.
  for (size_t spaces : {7, 8, 9, 16, 17, 24}) {
    const std::string pad(spaces, ' ');
    EXPECT_EQ(blocks_of("x = 1\n" + pad + "# a\n").size(), 1u) << spaces;
    EXPECT_EQ(blocks_of("x = 1" + pad + "# a\n"), V{}) << spaces;
    EXPECT_EQ(blocks_of(pad + "# a\n").size(), 1u) << spaces;
    EXPECT_EQ(blocks_of("\xEF\xBB\xBF" + pad + "# a\n").size(), 1u) << spaces;
    // The tab sits just before `#`, so the first eight-byte word fails at once. The byte loop then
    // walks the tab and spaces back to `x`.
    EXPECT_EQ(blocks_of("x" + pad + "\t# a\n"), V{}) << spaces;
  }
}

TEST(CommentBlocks, MachineDirectives) {
  struct Case {
    const char* comment;
    uint32_t line;
    bool directive;
  } cases[] = {
      {"#!/usr/bin/python", 1, true},
      {"#!/usr/bin/python", 3, false},
      {"#!", 1, true},
      {"# -*- coding: utf-8 -*-", 1, true},
      {"# vim: set fileencoding=utf-8 :", 2, true},
      {"# -*- coding: utf-8 -*-", 3, false},
      {"# coding utf-8", 1, false},
      {"# coding:  \t latin-1", 1, true},
      {"# coding: ", 1, false},
      {"# encoding=utf8", 2, true},
      {"# Coding: utf-8", 1, false},
      {"# coding, then coding:x", 1, true},
      {"#noqa", 7, true},
      {"# NOQA: E501", 7, true},
      {"## noqa-anything", 7, true},
      {"# noq", 7, false},
      {"#\ttype: ignore", 7, true},
      {"# Type: int", 7, true},
      {"# types: list", 7, false},
      {"# type : int", 7, false},
      {"# pragma: no cover", 7, false},
      {"# fmt: off", 7, false},
  };
  // "# coding utf-8" lacks `:` or `=`, and "# coding: " lacks a name character. "# Coding" fails
  // because the search is case-sensitive, while `noqa` and `type:` match in any ASCII case. "#
  // type : int" fails on the space before the colon.
  for (const Case& c : cases)
    EXPECT_EQ(is_machine_directive(c.comment, c.line), c.directive)
        << c.comment << " on line " << c.line;
}

}  // namespace
}  // namespace bv
