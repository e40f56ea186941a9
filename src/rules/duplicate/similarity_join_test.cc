/*
 * Checks the similarity join against a direct comparison of every pair of generated texts. Each
 * shape builds families of copies of one word list. Each copy gets its own unique word, a few
 * substitutions from a small shared pool, and sometimes a shortened end, and then all copies are
 * shuffled. Sorted sets of word-triple ids give each pair's shared and joined counts, and pairs at
 * three quarters or above are expected. The join's reported pairs, smaller index first, must equal
 * the expected ones, with none reported twice.
 */
#include "rules/duplicate/similarity_join.h"

#include <algorithm>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "rules/duplicate/for_each_word.h"

namespace bv {
namespace {

using Triple = std::tuple<std::string, std::string, std::string>;
using Pair = std::pair<uint32_t, uint32_t>;

// The distinct shingles of a text as ascending ids, numbered in `ids`.
std::vector<int> shingles(std::string_view text, std::map<Triple, int>& ids) {
  std::vector<std::string> w;
  for_each_word(text, [&](std::string_view s) { w.emplace_back(s); });
  std::vector<int> out;
  // Each window of three words is one shingle: emplace keeps the id a triple already has, or gives
  // it ids.size() as taken before inserting. A text under three words gives none.
  for (size_t i = 0; i + 2 < w.size(); ++i)
    out.push_back(ids.emplace(Triple{w[i], w[i + 1], w[i + 2]}, int(ids.size())).first->second);
  std::sort(out.begin(), out.end());
  // Sorted and deduplicated, as set_intersection below requires.
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

// Every pair the join reports, with its counts, against every pair of the
// texts compared one by one. The families are large enough that their
// shingles are probed through bitmaps, so a pair the bitmaps lose is
// missed here, whatever other pairs would still hold a cluster together.
TEST(SimilarityJoin, ReportsExactlyThePairsAtThreeQuartersOrAbove) {
  struct Shape {
    size_t families, copies, words, changes;
  } shapes[] = {{1, 400, 60, 2}, {3, 150, 80, 2}, {2, 300, 50, 1}, {1, 700, 40, 0}};
  for (const Shape& shape : shapes) {
    std::mt19937 rng(unsigned(shape.copies + shape.words));
    auto pick = [&](size_t n) { return size_t(rng() % n); };
    std::vector<std::string> owned;
    for (size_t f = 0; f < shape.families; ++f)
      for (size_t i = 0; i < shape.copies; ++i) {
        std::vector<std::string> w;
        for (size_t k = 0; k < shape.words; ++k) w.push_back(fmt::format("f{}w{}", f, k));
        // A word no other copy has, so no two copies are identical.
        w[pick(w.size())] = fmt::format("own{}", owned.size());
        for (size_t c = pick(shape.changes + 1); c > 0; --c)
          w[pick(w.size())] = fmt::format("p{}", pick(5));
        // One copy in six loses 1 to size/8 + 1 trailing words: a copy of 60 words loses 1 to 8.
        if (pick(6) == 0) w.resize(w.size() - 1 - pick(w.size() / 8 + 1));
        owned.push_back(fmt::format("{}", fmt::join(w, " ")));
      }
    std::shuffle(owned.begin(), owned.end(), rng);
    std::vector<std::string_view> texts(owned.begin(), owned.end());

    std::vector<std::vector<int>> sets;
    std::map<Triple, int> ids;
    uint64_t windows = 0;
    for (std::string_view t : texts) {
      sets.push_back(shingles(t, ids));
      windows += size_t(std::count(t.begin(), t.end(), ' ')) + 1;
    }
    std::map<Pair, std::pair<uint32_t, uint32_t>> want;
    for (uint32_t a = 0; a < sets.size(); ++a)
      for (uint32_t b = a + 1; b < sets.size(); ++b) {
        std::vector<int> both;
        std::set_intersection(sets[a].begin(), sets[a].end(), sets[b].begin(), sets[b].end(),
                              std::back_inserter(both));
        const uint32_t shared = uint32_t(both.size());
        const uint32_t joined = uint32_t(sets[a].size() + sets[b].size()) - shared;
        // Jaccard of at least three quarters, in integers: 54 shared of 72 joined gives 216 >= 216
        // and passes.
        if (4 * shared >= 3 * joined) want[{a, b}] = {shared, joined};
      }

    ShingleSets ranked = shingle_sets(texts, windows);
    rank_by_rarity(ranked, std::vector<uint32_t>(texts.size(), 1), nullptr);
    std::map<Pair, std::pair<uint32_t, uint32_t>> got;
    size_t reports = 0;
    similarity_join(ranked, nullptr, [&](uint32_t x, std::span<const JoinMatch> matches) {
      for (const JoinMatch& m : matches) {
        ++reports;
        // Keyed smaller index first, so a pair reported from both ends lands on one entry and the
        // count check below catches it.
        got[{std::min(x, m.y), std::max(x, m.y)}] = {m.shared, m.joined};
      }
    });
    EXPECT_EQ(reports, got.size()) << "a pair was reported twice";
    EXPECT_EQ(got, want) << shape.families << " families of " << shape.copies;
    // More than ten qualifying pairs per copy, so the exact comparison is not vacuous.
    EXPECT_GT(want.size(), shape.copies * 10);
  }
}

}  // namespace
}  // namespace bv
