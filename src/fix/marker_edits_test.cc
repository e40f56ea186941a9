#include "fix/marker_edits.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace bv {
namespace {

constexpr RuleCode B1 = RuleCode::BVR001, B2 = RuleCode::BVR002, B3 = RuleCode::BVR003;

struct Case {
  const char* name;
  std::string text;
  uint32_t line;  // the block's first line
  std::vector<RuleCode> codes;
  std::string marked;  // the text after marking, when placeable
  std::string reason;  // else why not
};

const std::string kBom = "\xEF\xBB\xBF";

std::vector<Case> cases() {
  return {
      {"top-level comment", "x = 1\n# a b c\n", 2, {B1}, "x = 1\n# !BVR001\n# a b c\n", ""},
      {"indented with spaces",
       "def f():\n    # c\n    pass\n",
       2,
       {B1},
       "def f():\n    # !BVR001\n    # c\n    pass\n",
       ""},
      {"indented with a tab",
       "if x:\n\t# c\n\tpass\n",
       2,
       {B1},
       "if x:\n\t# !BVR001\n\t# c\n\tpass\n",
       ""},
      {"docstring in a body",
       "def f():\n    \"\"\"doc\"\"\"\n",
       2,
       {B2},
       "def f():\n    # !BVR002\n    \"\"\"doc\"\"\"\n",
       ""},
      {"docstring on the def line",
       "class A:\n    def f(): \"\"\"doc\"\"\"\n",
       2,
       {B2},
       "class A:\n    # !BVR002\n    def f(): \"\"\"doc\"\"\"\n",
       ""},
      {"module docstring on line 1",
       "\"\"\"doc\"\"\"\nx = 1\n",
       1,
       {B2},
       "# !BVR002\n\"\"\"doc\"\"\"\nx = 1\n",
       ""},
      {"module docstring after a byte-order mark",
       kBom + "\"\"\"doc\"\"\"\n",
       1,
       {B2},
       kBom + "# !BVR002\n\"\"\"doc\"\"\"\n",
       ""},
      {"codes of one block in rule order",
       "x = 1\n# c\n",
       2,
       {B3, B1},
       "x = 1\n# !BVR001,BVR003\n# c\n",
       ""},
      {"marker above with a reason",
       "# !BVR001 licence text\n# c\n",
       2,
       {B3},
       "# !BVR001,BVR003 licence text\n# c\n",
       ""},
      {"marker above ending in a comma",
       "  # !BVR002,\n  # c\n",
       2,
       {B1},
       "  # !BVR002,BVR001\n  # c\n",
       ""},
      {"marker above naming the code already",
       "# !BVR* why\n# c\n",
       2,
       {B1},
       "# !BVR* why\n# c\n",
       ""},
      {"marker above with an unknown piece",
       "# !bvr001\n# c\n",
       2,
       {B1},
       "# !bvr001,BVR001\n# c\n",
       ""},
      {"CRLF line ends",
       "x = 1\r\n# c\r\ny = 2\r\n",
       2,
       {B1},
       "x = 1\r\n# !BVR001\r\n# c\r\ny = 2\r\n",
       ""},
      {"lone CR line ends", "x = 1\r# c\ry = 2\r", 2, {B1}, "x = 1\r# !BVR001\r# c\ry = 2\r", ""},
      {"last line without a break", "x = 1\r\n# c", 2, {B1}, "x = 1\r\n# !BVR001\r\n# c", ""},
      {"comment inside brackets",
       "x = [\n    # c\n    1,\n]\n",
       2,
       {B1},
       "x = [\n    # !BVR001\n    # c\n    1,\n]\n",
       ""},
      {"encoding declaration on line 1, block on line 2",
       "# -*- coding: utf-8 -*-\n\"\"\"doc\"\"\"\n",
       2,
       {B2},
       "# -*- coding: utf-8 -*-\n# !BVR002\n\"\"\"doc\"\"\"\n",
       ""},
      {"backslash in a comment above",
       "x = 1  # a \\\n# c\n",
       2,
       {B1},
       "x = 1  # a \\\n# !BVR001\n# c\n",
       ""},
      {"backslash continuation above",
       "def f(): \\\n    \"\"\"doc\"\"\"\n",
       2,
       {B2},
       "",
       kAfterContinuation},
      {"block line begins inside a string",
       "def f(x='''\n'''): \"\"\"doc\"\"\"\n",
       2,
       {B2},
       "",
       kInsideString},
      {"encoding declaration on line 2, block on line 1",
       "\"\"\"doc\"\"\"\n# vim: set fileencoding=utf-8 :\n",
       1,
       {B2},
       "",
       kMovesEncoding},
      {"shebang on line 1", "#!/usr/bin/env python3\nx = 1\n", 1, {B1}, "", kMovesShebang},
  };
}

TEST(MarkText, PlacesOrRefusesEachCase) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    const std::vector<MarkTarget> targets = {{c.line, c.codes}};
    const MarkedText m = mark_text(c.text, targets);
    ASSERT_EQ(m.placements.size(), 1u);
    if (c.reason.empty()) {
      EXPECT_TRUE(m.ok) << m.placements[0].unplaceable;
      EXPECT_EQ(m.text, c.marked);
      // Marking again finds every code named: nothing to do.
      const uint32_t moved =
          c.line + uint32_t(!m.edits.empty() && m.edits[0].kind == LineEdit::Kind::insert);
      const MarkedText again = mark_text(m.text, std::vector<MarkTarget>{{moved, c.codes}});
      EXPECT_TRUE(again.ok);
      EXPECT_TRUE(again.edits.empty());
    } else {
      EXPECT_FALSE(m.ok);
      EXPECT_EQ(m.placements[0].unplaceable, c.reason);
      EXPECT_TRUE(m.edits.empty());
    }
  }
}

// A comment inside the parentheses of a docstring made of two literals is a
// block of its own and lies inside the docstring's text: a marker above it
// would change the docstring, which the check of the edited text finds.
TEST(MarkText, RefusesAMarkerThatWouldChangeAnotherBlock) {
  const std::string text =
      "def f():\n    (\"\"\"one two three\"\"\"\n     # a comment\n     \"\"\"four\"\"\")\n";
  const MarkedText m = mark_text(text, std::vector<MarkTarget>{{3, {B1}}});
  EXPECT_FALSE(m.ok);
  ASSERT_EQ(m.placements.size(), 1u);
  EXPECT_NE(m.placements[0].unplaceable.find(kNotRead), std::string::npos)
      << m.placements[0].unplaceable;
}

// One unplaceable place leaves the whole file as it is; the other places
// say why they were not marked.
TEST(MarkText, OneUnplaceablePlaceLeavesTheFile) {
  const std::string text = "def f(): \\\n    \"\"\"doc\"\"\"\n\n# c\n";
  const MarkedText m = mark_text(text, std::vector<MarkTarget>{{4, {B1}}, {2, {B2}}});
  EXPECT_FALSE(m.ok);
  ASSERT_EQ(m.placements.size(), 2u);
  EXPECT_EQ(m.placements[0].target.first_line, 2u);
  EXPECT_EQ(m.placements[0].unplaceable, kAfterContinuation);
  EXPECT_EQ(m.placements[1].unplaceable, kOtherPlace);
  EXPECT_FALSE(m.placements[1].edit);
}

// Several blocks of one file: each marker lands above its own block, the
// inserted lines shifting the later ones, and two targets on one line make
// one marker.
TEST(MarkText, MarksSeveralBlocksOfOneFile) {
  const std::string text =
      "\"\"\"mod\"\"\"\n# one\nx = 1\n# !BVR002\n# two\ndef f():\n    \"\"\"doc\"\"\"\n";
  const MarkedText m = mark_text(
      text, std::vector<MarkTarget>{{7, {B2}}, {1, {B2}}, {2, {B1}}, {5, {B3}}, {2, {B3}}});
  ASSERT_TRUE(m.ok) << m.placements[0].unplaceable;
  EXPECT_EQ(m.text,
            "# !BVR002\n\"\"\"mod\"\"\"\n# !BVR001,BVR003\n# one\nx = 1\n# !BVR002,BVR003\n# "
            "two\ndef f():\n    # !BVR002\n    \"\"\"doc\"\"\"\n");
  EXPECT_EQ(m.edits.size(), 4u);
}

// The check of an edited text refuses edits that change what the program
// means or which blocks it has.
TEST(VerifyEdits, RefusesChangedTokensAndBlocks) {
  const std::string before = "x = 1\n# c\n";
  const std::vector<MarkTarget> targets = {{2, {B1}}};
  LineEdit code{LineEdit::Kind::insert, 2, 6, 0, "y = 2\n", {B1}};
  EXPECT_TRUE(verify_edits(before, apply_edits(before, {&code, 1}), {&code, 1}, targets));
  LineEdit prose{LineEdit::Kind::insert, 2, 6, 0, "# !BVR001 x\n# more words\n", {B1}};
  EXPECT_TRUE(verify_edits(before, apply_edits(before, {&prose, 1}), {&prose, 1}, targets));
  LineEdit good{LineEdit::Kind::insert, 2, 6, 0, "# !BVR001\n", {B1}};
  EXPECT_FALSE(verify_edits(before, apply_edits(before, {&good, 1}), {&good, 1}, targets));
}

}  // namespace
}  // namespace bv
