/*
 * Tests the text report's finding lines, summary wording and all-clear line against exact strings.
 * Each finding is built from two fixed locations, so every expected line follows from those
 * locations and the word counts.
 */
#include "cli/text_report.h"

#include <gtest/gtest.h>

namespace bv {
namespace {

// BVR003 gets a two-place cluster of a and b with similarity 1.0; the other rules get a 9-word
// block against an 8-word limit, at a for BVR001 and at b for BVR002.
Finding finding(RuleCode code) {
  const Location a{"a.py", 1, 2, ProseKind::comment}, b{"b.py", 3, 3, ProseKind::docstring};
  if (code == RuleCode::BVR003) return Finding::for_cluster(ClusterDetail{{a, b}, {a, b, 1.0}});
  return Finding::for_volume(code == RuleCode::BVR001 ? a : b, 9, 8);
}

TEST(TextReport, Summaries) {
  using R = RuleCode;
  const std::string one = "a.py:1-2: BVR001 comment is 9 words long, over the 8-word limit \u2014 "
                          "shorten it, or mark it with `# !BVR001` on the line above it\n";
  const std::string two = "b.py:3: BVR002 docstring is 9 words long, over the 8-word limit \u2014 "
                          "shorten it, or mark it with `# !BVR002` on the line above it\n";
  const std::string three = "a.py:1-2: BVR003 same explanation in 2 places: b.py:3 (weakest "
                            "a.py:1-2 ~ b.py:3, similarity 1.000)\n";
  struct Case {
    std::vector<R> codes;
    size_t skipped;
    std::string out;
  } cases[] = {
      {{R::BVR001, R::BVR001, R::BVR003},
       0,
       one + one + three + "Found 3 findings (BVR001: 2, BVR003: 1).\n"},
      {{R::BVR002}, 2, two + "Found 1 findings (BVR002: 1); check incomplete: 2 files skipped.\n"},
      {{R::BVR002}, 1, two + "Found 1 findings (BVR002: 1); check incomplete: 1 file skipped.\n"},
      {{}, 1, "No findings; check incomplete: 1 file skipped.\n"},
      {{}, 3, "No findings; check incomplete: 3 files skipped.\n"},
      {{}, 0, ""},
  };
  // The last case expects nothing at all: the all-clear comes from the driver, not from this
  // report.
  for (const auto& c : cases) {
    std::vector<Finding> findings;
    for (R code : c.codes) findings.push_back(finding(code));
    EXPECT_EQ(render_text_report(findings, c.skipped), c.out);
  }
}

// A path is shared with the finding, not copied: control characters in it
// are escaped when the line is written.
TEST(TextReport, ControlCharactersInPathsAreShown) {
  std::vector<Finding> findings;
  findings.push_back(Finding::for_volume(Location{"a\x1b.py", 4, 4, ProseKind::comment}, 2, 1));
  // Only the first 16 characters are compared: the escaped path, the line and the start of the
  // code.
  EXPECT_EQ(render_text_report(findings, 0).substr(0, 16), "a\\x1b.py:4: BVR0");
}

TEST(TextReport, AllClear) {
  EXPECT_EQ(all_clear_line(false), "All checks passed!\n");
  EXPECT_EQ(all_clear_line(true), "\x1b[32mAll checks passed!\x1b[0m\n");
}

}  // namespace
}  // namespace bv
