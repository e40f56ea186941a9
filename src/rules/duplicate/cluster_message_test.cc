/*
 * Builds a 13-member cluster by hand and checks what cluster_finding produces from it. It checks
 * that member order is kept, that each location's path points at the block's own string, and that
 * the weakest edge is copied. It also checks that the message lists ten further places and then
 * counts the rest.
 */
#include <gtest/gtest.h>

#include "rules/duplicate/duplicate.h"

namespace bv {
namespace {

// Only the location fields are set, because the finding reads nothing else from a block.
ProseBlock block(std::string_view path, uint32_t first, uint32_t last, ProseKind kind) {
  ProseBlock b;
  b.path = path;
  b.first_line = first;
  b.last_line = last;
  b.kind = kind;
  return b;
}

// The finding points at its blocks' paths and lists every member in member
// order; the message names the first place, ten more and the weakest edge.
TEST(ClusterFinding, PlacesInMemberOrderAndTheWeakestEdge) {
  // The paths live here so that each block's path can be checked by data() pointer against its own
  // string.
  std::vector<std::string> paths;
  for (int i = 0; i < 13; ++i) paths.push_back("pkg/m" + std::to_string(i) + ".py");
  std::vector<ProseBlock> blocks;
  for (int i = 0; i < 13; ++i)
    blocks.push_back(block(paths[i], 2 * i + 1, i == 0 ? 1 : 2 * i + 2,
                           i == 1 ? ProseKind::docstring : ProseKind::comment));
  DuplicateCluster cluster;
  for (const ProseBlock& b : blocks) cluster.members.push_back(&b);
  cluster.weakest_first = &blocks[1];
  cluster.weakest_second = &blocks[12];
  cluster.similarity = 0.8125;

  Finding f = cluster_finding(cluster);
  EXPECT_EQ(f.code, RuleCode::BVR003);
  EXPECT_EQ(f.location, (Location{"pkg/m0.py", 1, 1, ProseKind::comment}));
  ASSERT_NE(f.cluster(), nullptr);
  const ClusterDetail& d = *f.cluster();
  ASSERT_EQ(d.locations.size(), 13u);
  for (size_t i = 0; i < 13; ++i) {
    EXPECT_EQ(d.locations[i].path.data(), paths[i].data()) << "shared, not copied";
    EXPECT_EQ(d.locations[i].line, blocks[i].first_line);
    EXPECT_EQ(d.locations[i].end_line, blocks[i].last_line);
    EXPECT_EQ(d.locations[i].kind, blocks[i].kind);
  }
  EXPECT_EQ(d.weakest.first, d.locations[1]);
  EXPECT_EQ(d.weakest.second, d.locations[12]);
  EXPECT_EQ(d.weakest.similarity, 0.8125);
  // The one-line first place prints as ":1" rather than "1-1". After the first place, 12 places
  // remain: ten are listed and the other 2 are counted. The similarity 0.8125 is shown with three
  // decimals as 0.812.
  EXPECT_EQ(finding_message(f),
            "pkg/m0.py:1: BVR003 same explanation in 13 places: pkg/m1.py:3-4, pkg/m2.py:5-6, "
            "pkg/m3.py:7-8, pkg/m4.py:9-10, pkg/m5.py:11-12, pkg/m6.py:13-14, pkg/m7.py:15-16, "
            "pkg/m8.py:17-18, pkg/m9.py:19-20, pkg/m10.py:21-22 \u2026 and 2 more (weakest "
            "pkg/m1.py:3-4 ~ pkg/m12.py:25-26, similarity 0.812)");
}

}  // namespace
}  // namespace bv
