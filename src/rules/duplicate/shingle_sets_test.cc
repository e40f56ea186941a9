#include "rules/duplicate/shingle_sets.h"

#include <algorithm>
#include <map>
#include <random>
#include <set>
#include <string>
#include <tuple>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "common/executor.h"
#include "rules/duplicate/for_each_word.h"

namespace bv {
namespace {

using Triple = std::tuple<std::string, std::string, std::string>;

// Texts over a few words, so that shingles repeat within a text and across
// texts, counted with a table far too small for them, one slice of the
// hash space after another: every set must hold each shared shingle once,
// under one id for equal words, and count each shingle no other text holds
// once, however often its text repeats it.
TEST(ShingleSets, SharedAsIdsAloneCountedAcrossSlices) {
  std::mt19937 rng(5);
  for (size_t table_bytes : {size_t(1) << 20, size_t(64), size_t(400)}) {
    for (size_t vocabulary : {3, 6, 40}) {
      std::vector<std::string> owned;
      for (int k = 0; k < 60; ++k) {
        std::string text;
        const int words = 3 + int(rng() % 30);
        // A third of the words too long to be keys of their own.
        for (int w = 0; w < words; ++w) {
          const size_t word = rng() % vocabulary;
          text += fmt::format("{}{}{}", w ? " " : "", word % 3 ? "w" : "long-enough-to-be-hashed",
                              word);
        }
        owned.push_back(text);
      }
      std::vector<std::string_view> texts(owned.begin(), owned.end());
      std::vector<std::set<Triple>> want(texts.size());
      std::map<Triple, int> holders;
      uint64_t windows = 0;
      for (size_t k = 0; k < texts.size(); ++k) {
        std::vector<std::string> w;
        for_each_word(texts[k], [&](std::string_view s) { w.emplace_back(s); });
        for (size_t i = 0; i + 2 < w.size(); ++i) want[k].insert({w[i], w[i + 1], w[i + 2]});
        for (const Triple& t : want[k]) ++holders[t];
        windows += w.size() - 2;
      }

      ShingleSets sets = [&] {
        const ScopedExecutor one(1);
        return shingle_sets(texts, windows, table_bytes);
      }();
      // Split among threads, the sets are the same, ids and their order
      // included.
      for (unsigned threads : {2u, 3u, 7u}) {
        const ScopedExecutor pool(threads);
        const ShingleSets split = shingle_sets(texts, windows, table_bytes);
        EXPECT_EQ(split.begin, sets.begin) << threads << " threads";
        EXPECT_EQ(split.ids, sets.ids) << threads << " threads";
        EXPECT_EQ(split.alone, sets.alone) << threads << " threads";
        EXPECT_EQ(split.distinct, sets.distinct) << threads << " threads";
      }
      ASSERT_EQ(sets.count(), texts.size());
      size_t shared = 0;
      for (const auto& [t, n] : holders) shared += n >= 2;
      EXPECT_EQ(sets.distinct, shared);
      std::vector<std::set<uint32_t>> ids(texts.size());
      for (size_t k = 0; k < texts.size(); ++k) {
        size_t alone = 0;
        for (const Triple& t : want[k]) alone += holders[t] == 1;
        EXPECT_EQ(sets.alone[k], alone) << texts[k];
        for (uint32_t id : sets[k]) {
          ASSERT_LT(id, sets.distinct);
          EXPECT_TRUE(ids[k].insert(id).second) << "id " << id << " twice in " << texts[k];
        }
        EXPECT_EQ(ids[k].size() + alone, want[k].size()) << texts[k];
      }
      // One id for one shingle: any two sets share as many ids as shingles.
      for (size_t j = 0; j < texts.size(); ++j)
        for (size_t k = j + 1; k < texts.size(); ++k) {
          size_t by_id = 0, by_words = 0;
          for (uint32_t id : ids[j]) by_id += ids[k].count(id);
          for (const Triple& t : want[j]) by_words += want[k].count(t);
          ASSERT_EQ(by_id, by_words) << texts[j] << " / " << texts[k];
        }

      // Ranked, every set is ascending and the rarer shingles come first.
      std::vector<uint32_t> weight(texts.size(), 1);
      rank_by_rarity(sets, weight, nullptr);
      std::vector<uint32_t> held(sets.distinct, 0);
      for (size_t k = 0; k < sets.count(); ++k) {
        auto s = sets[k];
        EXPECT_TRUE(std::is_sorted(s.begin(), s.end()));
        for (uint32_t r : s) ++held[r];
      }
      EXPECT_TRUE(std::is_sorted(held.begin(), held.end()));
      for (uint32_t n : held) EXPECT_GE(n, 2u);
    }
  }
}

}  // namespace
}  // namespace bv
