#include "finding/finding.h"

#include <algorithm>
#include <cmath>
#include <random>

#include <gtest/gtest.h>

namespace bv {
namespace {

Location loc(std::string_view path, uint32_t line, uint32_t end,
             ProseKind kind = ProseKind::comment) {
  return Location{path, line, end, kind};
}

TEST(Location, ShowsRangeOnlyWhenSeveralLines) {
  EXPECT_EQ(display_location(loc("src/app.py", 12, 12)), "src/app.py:12");
  EXPECT_EQ(display_location(loc("src/app.py", 12, 15)), "src/app.py:12-15");
}

TEST(Finding, VolumeMessage) {
  Finding f = Finding::for_volume(loc("src/app.py", 3, 9), 57, 50);
  EXPECT_EQ(f.code, RuleCode::BVR001);
  EXPECT_EQ(f.cluster(), nullptr);
  EXPECT_EQ(finding_message(f),
            "src/app.py:3-9: BVR001 comment is 57 words long, over the 50-word limit \u2014 "
            "shorten it, or mark it with `# !BVR001` on the line above it");
  Finding d = Finding::for_volume(loc("a.py", 7, 7, ProseKind::docstring), 201, 200);
  EXPECT_EQ(d.code, RuleCode::BVR002);
  EXPECT_EQ(finding_message(d),
            "a.py:7: BVR002 docstring is 201 words long, over the 200-word limit \u2014 "
            "shorten it, or mark it with `# !BVR002` on the line above it");
  // Appended to what the buffer already holds.
  std::string out = "> ";
  append_message(out, d);
  EXPECT_EQ(out, "> " + finding_message(d));
}

// Places p.py:1-2, p.py:3-4, ... with the weakest edge between the first
// and the last.
Finding cluster_of(size_t places, double similarity = 13.0 / 16) {
  ClusterDetail d;
  for (uint32_t i = 0; i < places; ++i) d.locations.push_back(loc("p.py", 2 * i + 1, 2 * i + 2));
  d.weakest = {d.locations.front(), d.locations.back(), similarity};
  return Finding::for_cluster(std::move(d));
}

TEST(Finding, ClusterMessageListsAtMostTenFurtherPlaces) {
  struct Case {
    size_t places;
    std::string want;
  } cases[] = {
      {2, "p.py:1-2: BVR003 same explanation in 2 places: p.py:3-4 (weakest p.py:1-2 ~ p.py:3-4, "
          "similarity 0.812)"},
      {11, "p.py:1-2: BVR003 same explanation in 11 places: p.py:3-4, p.py:5-6, p.py:7-8, "
           "p.py:9-10, p.py:11-12, p.py:13-14, p.py:15-16, p.py:17-18, p.py:19-20, p.py:21-22 "
           "(weakest p.py:1-2 ~ p.py:21-22, similarity 0.812)"},
      {12, "p.py:1-2: BVR003 same explanation in 12 places: p.py:3-4, p.py:5-6, p.py:7-8, "
           "p.py:9-10, p.py:11-12, p.py:13-14, p.py:15-16, p.py:17-18, p.py:19-20, p.py:21-22 "
           "\u2026 and 1 more (weakest p.py:1-2 ~ p.py:23-24, similarity 0.812)"},
      {100000, "p.py:1-2: BVR003 same explanation in 100000 places: p.py:3-4, p.py:5-6, "
               "p.py:7-8, p.py:9-10, p.py:11-12, p.py:13-14, p.py:15-16, p.py:17-18, p.py:19-20, "
               "p.py:21-22 \u2026 and 99989 more (weakest p.py:1-2 ~ p.py:199999-200000, "
               "similarity 0.812)"},
  };
  for (const Case& c : cases) {
    Finding f = cluster_of(c.places);
    EXPECT_EQ(f.code, RuleCode::BVR003);
    EXPECT_EQ(f.location, loc("p.py", 1, 2));
    ASSERT_NE(f.cluster(), nullptr);
    EXPECT_EQ(f.cluster()->locations.size(), c.places);
    EXPECT_EQ(finding_message(f), c.want);
  }
}

TEST(ThreeDecimals, RoundsTheExactValueHalfToEven) {
  struct Case {
    double value;
    const char* text;
  } cases[] = {
      {0.8125, "0.812"},  // exact tie: even digit
      {0.8135, "0.814"},  // the double lies above ...35: not a tie
      {0.7565, "0.756"},  // the double lies below ...65: not a tie
      {0.0625, "0.062"},
      {0.1875, "0.188"},
      {std::nextafter(0.8125, 1.0), "0.813"},
      {std::nextafter(0.8125, 0.0), "0.812"},
      {1.0, "1.000"},
      {0.75, "0.750"},
      {7.0 / 9.0, "0.778"},
      {13.0 / 17.0, "0.765"},
      {0.9995, "1.000"},  // the double lies above ...95
      {0.0, "0.000"},
      {1e-300, "0.000"},
      {2.5, "2.500"},
  };
  for (const Case& c : cases) EXPECT_EQ(three_decimals(c.value), c.text) << c.value;
}

TEST(Finding, SortOrder) {
  std::vector<Finding> f;
  f.push_back(Finding::for_volume(loc("pkg/mod.py", 1, 1), 1, 0));                    // 0
  f.push_back(cluster_of(2));                                                         // 1: p.py 1-2
  f.push_back(Finding::for_volume(loc("pkg.py", 2, 3), 9, 0));                        // 2
  f.push_back(Finding::for_volume(loc("pkg.py", 2, 3, ProseKind::docstring), 9, 0));  // 3
  f.push_back(Finding::for_volume(loc("pkg.py", 2, 2), 9, 0));                        // 4
  // Equal in every key but the message: "10 words" sorts before "9 words".
  f.push_back(Finding::for_volume(loc("pkg.py", 1, 9), 9, 0));   // 5
  f.push_back(Finding::for_volume(loc("pkg.py", 1, 9), 10, 0));  // 6
  f.push_back(Finding::for_volume(loc("p.py", 1, 2), 9, 0));     // 7
  std::vector<std::string> want;
  for (size_t i : {7, 1, 6, 5, 4, 3, 2, 0}) want.push_back(finding_message(f[i]));
  sort_findings(f);
  std::vector<std::string> got;
  for (const Finding& x : f) got.push_back(finding_message(x));
  EXPECT_EQ(got, want);
}

// Findings equal in all six keys keep their order. Two clusters whose
// messages agree (the same first eleven places and count) differ in their
// twelfth place; a random mix of such findings, volume findings at the same
// places and findings told apart only by their messages sorts exactly as a
// stable sort on the rendered messages does.
TEST(Finding, SortIsStableAndComparesMessagesOnlyOnTies) {
  std::mt19937 random(7);
  const std::string_view paths[] = {"a.py", "a/b.py", "a.py.py", "b.py"};
  std::vector<Finding> findings;
  std::vector<int> id;  // what tells equal-looking findings apart
  for (int i = 0; i < 3000; ++i) {
    const std::string_view path = paths[random() % 4];
    const uint32_t line = random() % 3 + 1;
    const ProseKind kind = random() % 2 ? ProseKind::comment : ProseKind::docstring;
    if (random() % 3 == 0) {
      ClusterDetail d;
      for (uint32_t k = 0; k < 11; ++k)
        d.locations.push_back(loc(path, line + 2 * k, line + 2 * k, kind));
      d.locations.push_back(
          loc("z.py", static_cast<uint32_t>(i + 1), static_cast<uint32_t>(i + 1)));
      d.weakest = {d.locations[0], d.locations[1], 1.0};
      findings.push_back(Finding::for_cluster(std::move(d)));
    } else {
      findings.push_back(
          Finding::for_volume(loc(path, line, line + random() % 2, kind), random() % 12 + 1, 0));
    }
    id.push_back(i);
  }
  // The reference: a stable sort on the six keys, the message rendered.
  std::vector<std::pair<std::string, int>> want;
  {
    std::vector<int> order(findings.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = static_cast<int>(i);
    std::stable_sort(order.begin(), order.end(), [&](int i, int j) {
      const Finding &a = findings[i], &b = findings[j];
      auto key = [](const Finding& f) {
        return std::tuple(f.location.path, f.location.line, f.location.end_line, f.location.kind,
                          f.code, finding_message(f));
      };
      return key(a) < key(b);
    });
    for (int i : order) want.emplace_back(finding_message(findings[i]), id[i]);
  }
  // A cluster's identity is in its last place; volume findings equal in
  // every key are equal in every field.
  auto identity = [](const Finding& f) {
    const ClusterDetail* c = f.cluster();
    return c ? static_cast<int>(c->locations.back().line) - 1 : -1;
  };
  sort_findings(findings);
  ASSERT_EQ(findings.size(), want.size());
  for (size_t i = 0; i < findings.size(); ++i) {
    EXPECT_EQ(finding_message(findings[i]), want[i].first) << i;
    if (findings[i].cluster()) {
      EXPECT_EQ(identity(findings[i]), want[i].second) << i;
    }
  }
}

}  // namespace
}  // namespace bv
