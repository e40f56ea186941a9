#include "finding/finding.h"

#include <gtest/gtest.h>

namespace bv {
namespace {

Location loc(std::string path, uint64_t line, uint64_t end, ProseKind kind = ProseKind::comment) {
  return Location{std::move(path), line, end, kind};
}

TEST(Location, ShowsRangeOnlyWhenSeveralLines) {
  EXPECT_EQ(display_location(loc("src/app.py", 12, 12)), "src/app.py:12");
  EXPECT_EQ(display_location(loc("src/app.py", 12, 15)), "src/app.py:12-15");
}

TEST(Finding, VolumeMessage) {
  Finding f = Finding::for_volume(loc("src/app.py", 3, 9), 57, 50);
  EXPECT_EQ(f.code, RuleCode::BVR001);
  EXPECT_EQ(f.message,
            "src/app.py:3-9: BVR001 comment is 57 words long, over the 50-word limit \u2014 "
            "shorten it, or mark it with `# !BVR001` on the line above it");
  Finding d = Finding::for_volume(loc("a.py", 7, 7, ProseKind::docstring), 201, 200);
  EXPECT_EQ(d.code, RuleCode::BVR002);
  EXPECT_EQ(d.message,
            "a.py:7: BVR002 docstring is 201 words long, over the 200-word limit \u2014 "
            "shorten it, or mark it with `# !BVR002` on the line above it");
}

TEST(Finding, SortOrder) {
  auto make = [](Location l, RuleCode code, std::string msg) {
    return Finding{std::move(l), std::move(msg), VolumeDetail{}, code};
  };
  std::vector<Finding> f = {
      make(loc("pkg/mod.py", 1, 1), RuleCode::BVR001, "m"),
      make(loc("pkg.py", 2, 3), RuleCode::BVR003, "b"),
      make(loc("pkg.py", 2, 3), RuleCode::BVR001, "c"),
      make(loc("pkg.py", 2, 3, ProseKind::docstring), RuleCode::BVR002, "d"),
      make(loc("pkg.py", 2, 2), RuleCode::BVR001, "e"),
      make(loc("pkg.py", 1, 9), RuleCode::BVR001, "z"),
      make(loc("pkg.py", 1, 9), RuleCode::BVR001, "y"),
  };
  sort_findings(f);
  std::vector<std::string> got;
  for (auto& x : f) got.push_back(x.message);
  EXPECT_EQ(got, (std::vector<std::string>{"y", "z", "e", "d", "c", "b", "m"}));
}

}  // namespace
}  // namespace bv
