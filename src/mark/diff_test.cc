/*
 * Tests unified_diff end to end: each case marks a small Python text at the given lines with
 * BVR001 through mark_text and compares the whole diff text. The cases cover the context width,
 * hunks joined or split with a shifted new-side start, a last line without a line feed, lone
 * carriage returns and a marker line that is replaced rather than inserted.
 */
#include "mark/diff.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fix/marker_edits.h"

namespace bv {
namespace {

// The diff of marking `text` at `lines` (each with BVR001).
std::string diff_of(const std::string& text, const std::vector<uint32_t>& lines) {
  std::vector<MarkTarget> targets;
  targets.reserve(lines.size());
  for (uint32_t l : lines) targets.push_back({l, {RuleCode::BVR001}});
  const MarkedText m = mark_text(text, targets);
  // EXPECT_TRUE records a failed mark but does not stop; the diff is still built from whatever
  // edits came back.
  EXPECT_TRUE(m.ok);
  return unified_diff("p.py", text, m.edits);
}

// Lines `x<from> = 1` through `x<to> = 1`, each ending in a line feed; numbered(2, 4) gives three
// lines, x2 to x4.
std::string numbered(int from, int to) {
  std::string s;
  for (int i = from; i <= to; ++i) {
    s += 'x';
    s += std::to_string(i);
    s += " = 1\n";
  }
  return s;
}

// GCC 12 warns wrongly about `"..." + std::string + "..."` (-Wrestrict).
std::string cat(std::string_view a, std::string_view b, std::string_view c) {
  std::string s(a);
  s += b;
  s += c;
  return s;
}

TEST(UnifiedDiff, BuildsHunksFromTheEdits) {
  struct Case {
    const char* name;
    std::string text;
    std::vector<uint32_t> lines;
    std::string diff;
  };
  const std::vector<Case> cases = {
      {"one insertion with three lines of context on each side",
       cat(numbered(1, 4), "# c\n", numbered(6, 9)),
       {5},
       "--- a/p.py\n+++ b/p.py\n@@ -2,6 +2,7 @@\n x2 = 1\n x3 = 1\n x4 = 1\n+# !BVR001\n # c\n "
       "x6 = 1\n x7 = 1\n"},
      {"two insertions six lines apart share a hunk",
       cat("# a\n", numbered(2, 6), "# b\n"),
       {1, 7},
       "--- a/p.py\n+++ b/p.py\n@@ -1,7 +1,9 @@\n+# !BVR001\n # a\n x2 = 1\n x3 = 1\n x4 = 1\n x5 "
       "= "
       "1\n x6 = 1\n+# !BVR001\n # b\n"},
      {"insertions seven lines apart make two hunks, the second shifted",
       cat("# a\n", numbered(2, 7), "# b\n"),
       {1, 8},
       "--- a/p.py\n+++ b/p.py\n@@ -1,3 +1,4 @@\n+# !BVR001\n # a\n x2 = 1\n x3 = 1\n@@ "
       "-5,4 +6,5 @@\n x5 = 1\n x6 = 1\n x7 = 1\n+# !BVR001\n # b\n"},
      {"a last line without a line feed",
       "x = 1\n# c",
       {2},
       "--- a/p.py\n+++ b/p.py\n@@ -1,2 +1,3 @@\n x = 1\n+# !BVR001\n # c\n\\ No newline at end of "
       "file\n"},
      {"lone carriage returns: the whole text is one line",
       "x = 1\r# c\r",
       {2},
       "--- a/p.py\n+++ b/p.py\n@@ -1,1 +1,1 @@\n-x = 1\r# c\r\n\\ No newline at end of file\n+x = "
       "1\r# !BVR001\r# c\r\n\\ No newline at end of file\n"},
      {"a marker already above: its line is replaced",
       "x = 1\n# !BVR003 why\n# c\n",
       {3},
       "--- a/p.py\n+++ b/p.py\n@@ -1,3 +1,3 @@\n x = 1\n-# !BVR003 why\n+# !BVR003,BVR001 why\n # "
       "c\n"},
  };
  for (const Case& c : cases) {
    // Names the failing case in any assertion message.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(diff_of(c.text, c.lines), c.diff);
  }
}

}  // namespace
}  // namespace bv
