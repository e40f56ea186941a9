// The rule against the straightforward method: every pair of blocks sharing
// a shingle compared, every member of a group of identical texts linked
// from its representative, the order taken from compare_blocks directly.
// The findings must agree byte for byte.
#include <algorithm>
#include <deque>
#include <map>
#include <random>
#include <set>
#include <tuple>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "common/executor.h"
#include "common/hash_seed.h"
#include "extract/text_arena.h"
#include "extract/words.h"
#include "rules/duplicate/block_order.h"
#include "rules/duplicate/clusters.h"
#include "rules/duplicate/disjoint_sets.h"
#include "rules/duplicate/duplicate.h"
#include "rules/duplicate/for_each_word.h"
#include "rules/duplicate/synthetic.h"

namespace bv {
namespace {

using Shingle = std::tuple<std::string, std::string, std::string>;

std::vector<DuplicateCluster> reference_clusters(const std::vector<const ProseBlock*>& handed) {
  EligibleBlocks eligible;
  for (const ProseBlock* b : handed)
    if (b->last_line > b->first_line && b->word_count() >= 8) eligible.blocks.push_back(b);
  const auto& blocks = eligible.blocks;
  size_t n = blocks.size();

  std::vector<uint32_t> by_order(n);
  for (uint32_t i = 0; i < n; ++i) by_order[i] = i;
  std::stable_sort(by_order.begin(), by_order.end(), [&](uint32_t x, uint32_t y) {
    return compare_blocks(*blocks[x], *blocks[y]) < 0;
  });
  eligible.order.assign(n, 0);
  for (size_t k = 1; k < n; ++k)
    eligible.order[by_order[k]] =
        eligible.order[by_order[k - 1]] +
        (compare_blocks(*blocks[by_order[k - 1]], *blocks[by_order[k]]) != 0);

  std::vector<std::set<Shingle>> shingles(n);
  for (size_t i = 0; i < n; ++i) {
    std::vector<std::string> w;
    for_each_word(blocks[i]->comparison_words, [&](std::string_view s) { w.emplace_back(s); });
    for (size_t k = 0; k + 2 < w.size(); ++k) shingles[i].insert({w[k], w[k + 1], w[k + 2]});
  }

  DisjointSets sets(eligible.order);
  std::map<std::string_view, std::vector<uint32_t>> groups;
  for (uint32_t i = 0; i < n; ++i)
    if (!shingles[i].empty()) groups[blocks[i]->comparison_words].push_back(i);
  std::vector<int> group_of(n, -1);
  int g = 0;
  for (auto& [text, members] : groups) {
    for (uint32_t m : members) group_of[m] = g;
    ++g;
    uint32_t rep = members[0];
    for (uint32_t m : members)
      if (compare_blocks(*blocks[m], *blocks[rep]) < 0) rep = m;
    for (uint32_t m : members)
      if (m != rep) sets.add_edge(rep, m, 1.0);
  }

  std::map<Shingle, std::vector<uint32_t>> index;
  for (uint32_t i = 0; i < n; ++i)
    for (const Shingle& s : shingles[i]) index[s].push_back(i);
  std::vector<bool> taken(n, false);
  for (uint32_t i = 0; i < n; ++i) {
    std::vector<uint32_t> candidates;
    for (const Shingle& s : shingles[i]) {
      const auto& list = index.at(s);
      for (auto it = std::upper_bound(list.begin(), list.end(), i); it != list.end(); ++it)
        if (!taken[*it]) {
          taken[*it] = true;
          candidates.push_back(*it);
        }
    }
    for (uint32_t j : candidates) {
      taken[j] = false;
      if (group_of[i] == group_of[j]) continue;
      size_t shared = 0;
      for (const Shingle& s : shingles[i]) shared += shingles[j].count(s);
      double similarity = double(shared) / double(shingles[i].size() + shingles[j].size() - shared);
      if (similarity >= 0.75) sets.add_edge(i, j, similarity);
    }
  }
  return extract_clusters(eligible, sets);
}

std::vector<std::string> describe(const std::vector<DuplicateCluster>& clusters) {
  std::vector<std::string> out;
  for (const DuplicateCluster& c : clusters) {
    Finding f = cluster_finding(c);
    const ClusterDetail& d = *f.cluster();
    std::string s = finding_message(f);
    for (const Location& l : d.locations)
      s += fmt::format(" [{}:{}-{} {}]", l.path, l.line, l.end_line, prose_kind_text(l.kind));
    s += fmt::format(" {} {} {:a}", d.weakest.first.path, d.weakest.second.path,
                     d.weakest.similarity);
    out.push_back(std::move(s));
  }
  return out;
}

// Random trees that provoke ties: few words (so similarities repeat), exact
// and near copies, copies across files, one place listed twice or spelt two
// ways, blocks that are not eligible or have no shingle.
std::deque<ProseBlock> random_blocks(std::mt19937& rng, size_t count, size_t vocabulary,
                                     TextArena& text) {
  static const char* const paths[] = {"a.py",       "b.py",        "pkg.py",
                                      "pkg/mod.py", "./b.py",      "../up.py",
                                      "/abs/x.py",  "pkg//mod.py", "z/y/x.py"};
  auto pick = [&](size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(rng); };
  std::deque<ProseBlock> out;
  for (size_t i = 0; i < count; ++i) {
    ProseBlock b;
    size_t how = i == 0 ? 0 : pick(10);
    if (how >= 6) {
      b = out[pick(out.size())];
      if (how == 6) {  // the same text elsewhere
        b.path = paths[pick(std::size(paths))];
        b.first_line = static_cast<uint32_t>(1 + pick(4));
        b.last_line = b.first_line + static_cast<uint32_t>(pick(3));
      } else if (how == 7) {  // a near copy: one word changed, added or dropped
        std::vector<std::string> w;
        for_each_word(b.comparison_words, [&](std::string_view s) { w.emplace_back(s); });
        size_t at = pick(w.size() + 1), op = pick(3);
        std::string word = fmt::format("v{}", pick(vocabulary));
        if (op == 0 && at < w.size())
          w[at] = word;
        else if (op == 1 || w.empty())
          w.insert(w.begin() + static_cast<ptrdiff_t>(std::min(at, w.size())), word);
        else
          w.erase(w.begin() + static_cast<ptrdiff_t>(std::min(at, w.size() - 1)));
        const std::string words = fmt::format("{}", fmt::join(w, " "));
        b.comparison_words = text.append(words);
        b.set_word_count(count_words(words));
        b.path = paths[pick(std::size(paths))];
      } else if (how == 8) {
        b.kind = b.kind == ProseKind::comment ? ProseKind::docstring : ProseKind::comment;
      }  // 9: the same place again
    } else {
      b.path = paths[pick(std::size(paths))];
      b.kind = pick(2) ? ProseKind::comment : ProseKind::docstring;
      b.first_line = static_cast<uint32_t>(1 + pick(4));
      b.last_line = b.first_line + static_cast<uint32_t>(pick(20) == 0 ? 0 : 1 + pick(2));
      size_t words = 2 + pick(14);
      std::vector<std::string> w;
      for (size_t k = 0; k < words; ++k) w.push_back(fmt::format("v{}", pick(vocabulary)));
      b.comparison_words = text.append(fmt::format("{}", fmt::join(w, " ")));
      b.set_word_count(words);
      if (words < 8 && pick(3) == 0) b.set_word_count(words + 6);  // counts, not compared
    }
    out.push_back(std::move(b));
  }
  return out;
}

TEST(DetectDuplicatesAgainstReference, RandomTrees) {
  struct Shape {
    size_t blocks, vocabulary, seeds;
  } shapes[] = {{12, 3, 400}, {40, 4, 300}, {80, 8, 200}, {300, 30, 40}, {1500, 200, 6}};
  size_t clusters_seen = 0;
  for (const Shape& shape : shapes)
    for (unsigned seed = 1; seed <= shape.seeds; ++seed) {
      std::mt19937 rng(seed);
      TextArena text;
      std::deque<ProseBlock> blocks = random_blocks(rng, shape.blocks, shape.vocabulary, text);
      std::vector<const ProseBlock*> handed;
      for (const ProseBlock& b : blocks) handed.push_back(&b);
      std::vector<std::string> want = describe(reference_clusters(handed));
      // Each tree under a hash seed of its own: no answer may depend on it.
      set_hash_seed_for_testing(mix64(seed * 31 + shape.blocks));
      // Split among threads, even when there is little to split, for some
      // of the trees: starting threads costs more than the rule on them.
      for (unsigned threads : {1u, 3u}) {
        if (threads > 1 && seed % 5 != 0) continue;
        const ScopedExecutor pool(threads);
        ASSERT_EQ(describe(detect_duplicates(handed)), want)
            << shape.blocks << " blocks, vocabulary " << shape.vocabulary << ", seed " << seed
            << ", " << threads << " threads";
      }
      clusters_seen += want.size();
    }
  EXPECT_GT(clusters_seen, 1000u);  // the inputs do make clusters
}

TEST(DetectDuplicatesAgainstReference, SyntheticTreeWithManyNearCopies) {
  SyntheticShape shape;
  shape.blocks = 2500;
  shape.vocabulary = 400;
  shape.mean_words = 14;
  shape.exact_copies = 0.1;
  shape.near_copies = 0.3;
  TextArena text;
  std::vector<ProseBlock> blocks = synthetic_blocks(shape, text);
  std::vector<const ProseBlock*> handed;
  for (const ProseBlock& b : blocks) handed.push_back(&b);
  std::vector<std::string> want = describe(reference_clusters(handed));
  for (uint64_t seed : {uint64_t(1), uint64_t(0x6a09e667f3bcc909)}) {
    set_hash_seed_for_testing(seed);
    for (unsigned threads : {1u, 2u, 5u}) {
      const ScopedExecutor pool(threads);
      EXPECT_EQ(describe(detect_duplicates(handed)), want)
          << threads << " threads, hash seed " << seed;
    }
  }
  EXPECT_GT(want.size(), 200u);
}

// Families of near copies: one long text in many files, each copy naming
// its own file and changing a few words from a small pool, some dropping a
// tail or repeated verbatim. Nearly every pair is similar, with many ties at
// every similarity, and which pair is the weakest depends on the copies.
// The shared shingles outnumber the ones held as bits, and the families are
// large enough to be probed through bitmaps; without changed words only the
// common shingles link the copies, and a dropped tail sets the weakest.
TEST(DetectDuplicatesAgainstReference, FamiliesOfNearCopies) {
  struct Shape {
    size_t copies, words, pool, most_changes;
  } shapes[] = {{130, 140, 6, 3}, {130, 140, 1, 0}, {100, 50, 3, 2}, {80, 30, 40, 1}};
  for (const Shape& shape : shapes)
    for (unsigned seed = 1; seed <= 2; ++seed) {
      std::mt19937 rng(seed);
      auto pick = [&](size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(rng); };
      std::vector<std::string> base;
      for (size_t k = 0; k < shape.words; ++k) base.push_back(fmt::format("w{}", k));
      TextArena arena;
      std::deque<ProseBlock> blocks;
      for (size_t i = 0; i < shape.copies; ++i) {
        ProseBlock b;
        if (i > 0 && pick(10) == 0) {
          b = blocks[pick(blocks.size())];  // the same text in another file
        } else {
          std::vector<std::string> w = base;
          w[3] = fmt::format("file{}", i);
          for (size_t c = pick(shape.most_changes + 1); c > 0; --c)
            w[4 + pick(w.size() - 4)] = fmt::format("p{}", pick(shape.pool));
          if (pick(8) == 0) w.resize(w.size() - 1 - pick(w.size() / 12 + 1));
          b.comparison_words = arena.append(fmt::format("{}", fmt::join(w, " ")));
          b.set_word_count(w.size());
        }
        b.path = arena.append(fmt::format("pkg{}/m{}.py", i % 7, i));
        b.first_line = 1;
        b.last_line = 9;
        blocks.push_back(std::move(b));
      }
      std::vector<const ProseBlock*> handed;
      for (const ProseBlock& b : blocks) handed.push_back(&b);
      std::vector<std::string> want = describe(reference_clusters(handed));
      set_hash_seed_for_testing(mix64(seed + shape.copies * shape.words));
      for (unsigned threads : {1u, 4u}) {
        const ScopedExecutor pool(threads);
        ASSERT_EQ(describe(detect_duplicates(handed)), want)
            << shape.copies << " copies of " << shape.words << " words, seed " << seed << ", "
            << threads << " threads";
      }
      EXPECT_FALSE(want.empty());
    }
}

}  // namespace
}  // namespace bv
