#include "rules/duplicate/disjoint_sets.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace bv {
namespace {

// Block b has rank order[b]; blocks 4 and 5 are the same place.
const std::vector<uint32_t> order = {3, 0, 2, 1, 4, 4};

TEST(WeakerEdge, SimilarityThenFirstThenSecondBlock) {
  struct Case {
    SimilarityEdge e, f;
    bool e_weaker;
  } cases[] = {
      {{0.8, 1, 0}, {0.9, 1, 3}, true},  {{0.9, 1, 3}, {0.8, 3, 0}, false},
      {{0.8, 3, 0}, {0.8, 1, 2}, false},  // first block 1 (rank 0) is earlier
      {{0.8, 1, 2}, {0.8, 1, 3}, false},  // second block 3 (rank 1) is earlier
      {{0.8, 1, 4}, {0.8, 1, 5}, true},   // one place: the edge held
      {{-0.0, 1, 3}, {0.0, 1, 2}, true},  // total order: -0 below +0
  };
  for (const Case& c : cases) {
    const SimilarityEdge& w = weaker_edge(c.e, c.f, order);
    EXPECT_EQ(&w, c.e_weaker ? &c.e : &c.f)
        << c.e.similarity << " " << c.e.first << " " << c.e.second;
  }
}

TEST(DisjointSets, EdgesHeldInBlockOrderAndWeakestKept) {
  DisjointSets sets(order);
  sets.add_edge(0, 2, 0.9);  // block 2 comes first in block order
  uint32_t root = sets.find(0);
  ASSERT_TRUE(sets.weakest(root));
  EXPECT_EQ(sets.weakest(root)->first, 2u);
  EXPECT_EQ(sets.weakest(root)->second, 0u);
  EXPECT_EQ(sets.size(root), 2u);

  sets.add_edge(3, 1, 0.95);  // a second component
  sets.add_edge(2, 3, 0.8);   // joins them; the new edge is the weakest
  root = sets.find(1);
  EXPECT_EQ(sets.find(0), root);
  EXPECT_EQ(sets.size(root), 4u);
  EXPECT_EQ(sets.weakest(root)->similarity, 0.8);
  EXPECT_EQ(sets.weakest(root)->first, 3u);

  sets.add_edge(0, 1, 0.8);  // same similarity, earlier first block: weaker
  EXPECT_EQ(sets.weakest(root)->first, 1u);
  EXPECT_EQ(sets.weakest(root)->second, 0u);
  sets.add_edge(0, 3, 0.99);  // inside the component, stronger: no change
  EXPECT_EQ(sets.weakest(root)->second, 0u);
}

TEST(DisjointSets, OnePlaceTwiceJoinsWithoutAnEdge) {
  DisjointSets sets(order);
  sets.add_edge(4, 5, 1.0);
  EXPECT_EQ(sets.find(4), sets.find(5));
  EXPECT_FALSE(sets.weakest(sets.find(4)));
  sets.add_edge(5, 0, 0.76);
  EXPECT_EQ(sets.weakest(sets.find(4))->similarity, 0.76);
}

TEST(DisjointSets, UnionBySizeKeepsTheLargerRootAndTiesKeepA) {
  DisjointSets sets(order);
  sets.add_edge(1, 2, 0.9);
  EXPECT_EQ(sets.find(2), 1u);  // equal sizes: a's root stays
  sets.add_edge(3, 1, 0.9);
  EXPECT_EQ(sets.find(3), 1u);  // the larger component's root stays
}

}  // namespace
}  // namespace bv
