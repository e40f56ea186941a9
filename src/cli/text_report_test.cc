#include "cli/text_report.h"

#include <gtest/gtest.h>

namespace bv {
namespace {

Finding finding(RuleCode code, std::string message) {
  return Finding{Location{"a.py", 1, 1, ProseKind::comment}, std::move(message), VolumeDetail{},
                 code};
}

TEST(TextReport, Summaries) {
  using R = RuleCode;
  struct Case {
    std::vector<Finding> findings;
    size_t skipped;
    std::string out;
  } cases[] = {
      {{finding(R::BVR001, "x"), finding(R::BVR001, "y"), finding(R::BVR003, "z")},
       0,
       "x\ny\nz\nFound 3 findings (BVR001: 2, BVR003: 1).\n"},
      {{finding(R::BVR002, "x")}, 2, "x\nFound 1 findings (BVR002: 1); check incomplete: 2 files skipped.\n"},
      {{finding(R::BVR002, "x")}, 1, "x\nFound 1 findings (BVR002: 1); check incomplete: 1 file skipped.\n"},
      {{}, 1, "No findings; check incomplete: 1 file skipped.\n"},
      {{}, 3, "No findings; check incomplete: 3 files skipped.\n"},
      {{}, 0, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(render_text_report(c.findings, c.skipped), c.out);
}

TEST(TextReport, AllClear) {
  EXPECT_EQ(all_clear_line(false), "All checks passed!\n");
  EXPECT_EQ(all_clear_line(true), "\x1b[32mAll checks passed!\x1b[0m\n");
}

}  // namespace
}  // namespace bv
