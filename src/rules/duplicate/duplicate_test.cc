/*
 * Tests the duplicate rule end to end through detect_duplicates and the messages from
 * cluster_finding, and tests the word splitter for_each_word. run builds numbered word sequences
 * whose shared three-word windows are easy to count, so each case can trace its similarity as
 * shared shingles over shingles in either block. Blocks keeps blocks at fixed addresses and reruns
 * detection over all of them on every call to messages. The cases cover the threshold,
 * eligibility, chains, identical copies, ties, ordering, repeated places, the ten-place message
 * limit and the work counters.
 */
#include "rules/duplicate/duplicate.h"

#include <deque>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "extract/words.h"
#include "rules/duplicate/for_each_word.h"

namespace bv {
namespace {

// "w<from> ... w<to - 1>": to - from words, to - from - 2 shingles.
std::string run(int from, int to, std::string tail = "") {
  // For example, run(0, 3, "x") gives "w0 w1 w2 x"; the tail adds one word.
  std::string s;
  for (int i = from; i < to; ++i) s += fmt::format("{}w{}", s.empty() ? "" : " ", i);
  if (!tail.empty()) s += fmt::format(" {}", tail);
  return s;
}

// Spaces are found 64 bytes at a time: words and runs of spaces must come
// out the same wherever they fall against those blocks.
TEST(ForEachWord, SplitsAtSpacesAcrossBlocks) {
  // A reference splitter: words are maximal runs of bytes other than ' ', so accented bytes and
  // NUL count as word characters.
  auto plain = [](std::string_view text) {
    std::vector<std::string_view> words;
    size_t i = 0;
    while (i < text.size()) {
      while (i < text.size() && text[i] == ' ') ++i;
      const size_t start = i;
      while (i < text.size() && text[i] != ' ') ++i;
      if (i > start) words.push_back(text.substr(start, i - start));
    }
    return words;
  };
  // At 70 bytes this word is longer than one 64-byte block, so it always crosses a boundary.
  const std::string long_word(70, 'q');
  const std::string_view pieces[] = {
      "a", "word", "\u00e9t\u00e9", " ", "   ", std::string_view("x\0y", 3), long_word};
  // A fixed linear congruential seed makes the 500 texts the same on every run. Texts range from
  // empty (round 0) up to 59 pieces, so spaces and words fall at every offset against the blocks.
  uint32_t seed = 7;
  for (int round = 0; round < 500; ++round) {
    std::string text;
    for (int k = 0; k < round % 60; ++k) {
      seed = seed * 1103515245 + 12345;
      text += pieces[(seed >> 16) % std::size(pieces)];
    }
    std::vector<std::string_view> words;
    for_each_word(text, [&](std::string_view w) { words.push_back(w); });
    ASSERT_EQ(words, plain(text)) << text;
  }
}

// Blocks that stay put while the rule holds pointers to them.
struct Blocks {
  // A deque, so the pointers that add returns stay valid as more blocks are pushed.
  std::deque<ProseBlock> all;
  TextArena text;
  const ProseBlock* add(std::string_view path, uint32_t first, uint32_t last,
                        std::string_view words, ProseKind kind = ProseKind::comment) {
    ProseBlock b;
    b.path = text.append(path);
    b.kind = kind;
    b.first_line = first;
    b.last_line = last;
    // The word count comes from the words themselves; the eligibility test later overrides it to
    // decouple it from the compared text.
    b.set_word_count(count_words(words));
    b.comparison_words = text.append(words);
    all.push_back(std::move(b));
    return &all.back();
  }
  std::vector<const ProseBlock*> handed() const {
    std::vector<const ProseBlock*> out;
    for (const ProseBlock& b : all) out.push_back(&b);
    return out;
  }
  std::vector<std::string> messages() const {
    std::vector<std::string> out;
    // The whole detection runs again on each call, so a test can add blocks and ask again.
    for (const DuplicateCluster& c : detect_duplicates(handed()))
      out.push_back(finding_message(cluster_finding(c)));
    return out;
  }
};

// a.py is run(0, 8): 8 words and 6 shingles. run(0, 10) has 8 shingles and shares all 6, giving
// 6/8 = 0.75, which is reported. run(0, 7, "x") has 6 shingles and shares 5, giving 5/7, which is
// not. The reversed words share no three-word window, so there is nothing to compare.
TEST(DetectDuplicates, SimilarityThresholdIsInclusive) {
  struct Case {
    const char* name;
    std::string other;
    std::vector<std::string> want;
  } cases[] = {
      {"6 of 8 shingles: 0.75",
       run(0, 10),
       {"a.py:1-2: BVR003 same explanation in 2 places: b.py:1-2 "
        "(weakest a.py:1-2 ~ b.py:1-2, similarity 0.750)"}},
      {"5 of 7: below", run(0, 7, "x"), {}},
      {"same words, no shared three-word window", "w7 w6 w5 w4 w3 w2 w1 w0", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Blocks b;
    b.add("a.py", 1, 2, run(0, 8));
    b.add("b.py", 1, 2, c.other);
    EXPECT_EQ(b.messages(), c.want);
  }
}

// The one-line blocks have many words and the two-line blocks have too few, so all six are left
// out even though their texts match across files.
TEST(DetectDuplicates, OnlyBlocksOfTwoLinesAndEightWordsTakePart) {
  Blocks b;
  for (const char* path : {"a.py", "b.py", "c.py"}) {
    b.add(path, 5, 5, run(0, 30));  // one line
    b.add(path, 7, 8, run(0, 7));   // seven words
  }
  // Eight words that count, but fewer than three compared: no shingle.
  for (const char* path : {"d.py", "e.py"}) {
    // The const_cast is allowed because the deque holds non-const blocks. Setting the count to 8
    // passes the word rule, but the two compared words form no shingle.
    ProseBlock* p = const_cast<ProseBlock*>(b.add(path, 1, 9, "w0 w1"));
    p->set_word_count(8);
  }
  EXPECT_TRUE(b.messages().empty());
}

// A and B each have 19 shingles and share 18, giving 18/20 = 0.9. C has 17 shingles and shares 16
// with B (16/20 = 0.8) but only 15 with A (15/21). A and C therefore join only through B, and the
// cluster is held by its weakest link, B to C.
TEST(DetectDuplicates, ChainIsOneClusterHeldByItsWeakestLink) {
  Blocks b;
  b.add("a.py", 1, 3, run(0, 21));       // A: 19 shingles
  b.add("b.py", 1, 3, run(1, 22));       // B: A-B 18/20 = 0.9
  b.add("c.py", 1, 3, run(4, 22, "x"));  // C: B-C 16/20 = 0.8, A-C 15/21
  EXPECT_EQ(b.messages(), std::vector<std::string>{
                              "a.py:1-3: BVR003 same explanation in 3 places: b.py:1-3, c.py:1-3 "
                              "(weakest b.py:1-3 ~ c.py:1-3, similarity 0.800)"});
}

TEST(DetectDuplicates, IdenticalCopiesAndANearCopy) {
  Blocks b;
  b.add("c.py", 4, 6, run(0, 12));
  b.add("a.py", 4, 6, run(0, 12));
  b.add("b.py", 4, 6, run(0, 12));
  // The copies were added as c, a, b but are listed in path order. All three edges are 1.0, so the
  // tie goes to the earliest pair, a and b.
  EXPECT_EQ(b.messages(), std::vector<std::string>{
                              "a.py:4-6: BVR003 same explanation in 3 places: b.py:4-6, c.py:4-6 "
                              "(weakest a.py:4-6 ~ b.py:4-6, similarity 1.000)"});
  // d has 11 shingles and shares 10 with each copy, giving 10/11 ≈ 0.909. It sorts after c.py, and
  // of its equal edges the one to a is the earliest.
  b.add("d.py", 1, 2, run(0, 13));  // 10 of 11 shingles with each copy
  EXPECT_EQ(b.messages(), std::vector<std::string>{
                              "a.py:4-6: BVR003 same explanation in 4 places: b.py:4-6, c.py:4-6, "
                              "d.py:1-2 (weakest a.py:4-6 ~ d.py:1-2, similarity 0.909)"});
}

TEST(DetectDuplicates, MessageOfTheWeakestEdgeBetweenFirstAndThird) {
  Blocks b;
  b.add("b.py", 4, 6, run(0, 15));  // 13 shingles, inside the 16 of a.py
  b.add("a.py", 10, 12, run(0, 18));
  b.add("a.py", 1, 3, run(0, 18));
  // Both edges to b.py are 0.8125, so the one from the earlier block, a.py:1-3, is reported.
  EXPECT_EQ(b.messages(), std::vector<std::string>{
                              "a.py:1-3: BVR003 same explanation in 3 places: a.py:10-12, b.py:4-6 "
                              "(weakest a.py:1-3 ~ b.py:4-6, similarity 0.812)"});
}

// X-Y and Y-Z each share 7 of 9 shingles, while X-Z shares 6 of 10 and is not reported. In block
// order Z (a.py) ranks 0, Y (m.py) 1 and X (z.py) 2, so the pair (0, 1) beats (1, 2).
TEST(DetectDuplicates, EqualSimilaritiesGoToTheEarliestBlocks) {
  Blocks b;
  b.add("z.py", 1, 2, run(0, 10));  // X
  b.add("m.py", 1, 2, run(1, 11));  // Y: 7/9 with X and with Z
  b.add("a.py", 1, 2, run(2, 12));  // Z
  auto clusters = detect_duplicates(b.handed());
  ASSERT_EQ(clusters.size(), 1u);
  EXPECT_EQ(clusters[0].weakest_first->path, "a.py");
  EXPECT_EQ(clusters[0].weakest_second->path, "m.py");
  Finding f = cluster_finding(clusters[0]);
  ASSERT_NE(f.cluster(), nullptr);
  const ClusterDetail& detail = *f.cluster();
  EXPECT_EQ(detail.weakest.similarity, 7.0 / 9.0);  // exactly, for the JSON report
  EXPECT_EQ(detail.weakest.first, (Location{"a.py", 1, 2, ProseKind::comment}));
  EXPECT_EQ(detail.locations.size(), 3u);
  EXPECT_EQ(f.location, detail.locations[0]);
  EXPECT_EQ(f.code, RuleCode::BVR003);
}

// pkg/mod.py sorts before pkg.py because paths compare component by component. The aa.py docstring
// sorts before the aa.py comment, which is why the message shows aa.py twice, and the repeated
// comment collapses into one place.
TEST(DetectDuplicates, ClustersAndPlacesInComponentOrder) {
  Blocks b;
  b.add("pkg.py", 1, 2, run(0, 10));
  b.add("zz.py", 1, 2, run(50, 60), ProseKind::docstring);
  b.add("pkg/mod.py", 8, 9, run(0, 10));
  b.add("aa.py", 1, 2, run(50, 60));
  b.add("aa.py", 1, 2, run(50, 60));  // the same place twice
  b.add("aa.py", 1, 2, run(50, 60), ProseKind::docstring);
  EXPECT_EQ(b.messages(),
            (std::vector<std::string>{
                "aa.py:1-2: BVR003 same explanation in 3 places: aa.py:1-2, zz.py:1-2 "
                "(weakest aa.py:1-2 ~ aa.py:1-2, similarity 1.000)",
                "pkg/mod.py:8-9: BVR003 same explanation in 2 places: pkg.py:1-2 "
                "(weakest pkg/mod.py:8-9 ~ pkg.py:1-2, similarity 1.000)"}));
  // The messages do not show kind, so the first member is checked directly.
  auto clusters = detect_duplicates(b.handed());
  ASSERT_EQ(clusters.size(), 2u);
  EXPECT_EQ(clusters[0].members[0]->kind, ProseKind::docstring);  // before the comment
}

TEST(DetectDuplicates, OnePlaceReachedTwiceIsNoCluster) {
  Blocks b;
  b.add("a.py", 1, 2, run(0, 10));
  // Same path, lines, kind and text: these two blocks are one place and make no cluster.
  b.add("a.py", 1, 2, run(0, 10));
  b.add("./x//y.py", 1, 2, run(20, 30));
  // These two paths differ only by an empty component and are compared as the same place.
  b.add("./x/y.py", 1, 2, run(20, 30));
  EXPECT_TRUE(b.messages().empty());
  // With no blocks there are no clusters.
  EXPECT_TRUE(detect_duplicates({}).empty());
}

TEST(DetectDuplicates, ListsAtMostTenFurtherPlaces) {
  // Every copy has identical text, so all edges are 1.0 and the weakest is the first pair, f10 and
  // f11.
  auto places = [](int n) {
    Blocks b;
    for (int i = 0; i < n; ++i) b.add(fmt::format("f{}.py", 10 + i), 1, 2, run(0, 9));
    return b.messages();
  };
  std::string ten = "f11.py:1-2, f12.py:1-2, f13.py:1-2, f14.py:1-2, f15.py:1-2, f16.py:1-2, "
                    "f17.py:1-2, f18.py:1-2, f19.py:1-2, f20.py:1-2";
  EXPECT_EQ(places(11), std::vector<std::string>{fmt::format(
                            "f10.py:1-2: BVR003 same explanation in 11 places: {} (weakest "
                            "f10.py:1-2 ~ f11.py:1-2, similarity 1.000)",
                            ten)});
  // With 12 places, 11 follow the first: ten are listed and 1 is counted.
  EXPECT_EQ(places(12), std::vector<std::string>{fmt::format(
                            "f10.py:1-2: BVR003 same explanation in 12 places: {} \u2026 and 1 "
                            "more (weakest f10.py:1-2 ~ f11.py:1-2, similarity 1.000)",
                            ten)});
}

TEST(DetectDuplicates, CountsItsWork) {
  Blocks b;
  b.add("a.py", 1, 2, run(0, 10));
  b.add("b.py", 1, 2, run(0, 10));
  b.add("c.py", 1, 2, run(0, 10));
  b.add("d.py", 1, 2, run(0, 11));
  b.add("e.py", 1, 2, run(100, 110));
  SearchStats stats;
  detect_duplicates(b.handed(), &stats);
  EXPECT_EQ(stats.eligible, 5u);
  EXPECT_EQ(stats.units, 3u);
  EXPECT_EQ(stats.shingled, 2u);  // e.py shares no words
  EXPECT_EQ(stats.similarity_computations, 1u);
  EXPECT_EQ(stats.edges, 1u);
  // The 8 shingles of run(0, 10) also appear in d, so each appears in four blocks. That gives 8 ×
  // (4·3/2) = 48 candidate pairs.
  EXPECT_EQ(stats.shared_shingle_pair_bound, 8u * 6u);  // 8 shingles in 4 blocks
}

}  // namespace
}  // namespace bv
