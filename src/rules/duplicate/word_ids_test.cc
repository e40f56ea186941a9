#include "rules/duplicate/word_ids.h"

#include <algorithm>
#include <map>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "common/hash_seed.h"
#include "rules/duplicate/for_each_word.h"

namespace bv {
namespace {

// Words of every length up to past the longest packed key, some differing
// only in their last byte or their first, some of eight bytes that end in
// zeros and a length as a shorter word's key does, each met at the start, in the middle and
// at the very end of a text: equal words get one id and different words
// different ids.
TEST(WordIds, EqualWordsOneIdWhereverTheyStand) {
  std::vector<std::string> words;
  for (size_t n = 1; n <= 20; ++n) {
    std::string w(n, 'a');
    words.push_back(w);
    w.back() = 'b';
    words.push_back(w);
    w.front() = 'c';
    words.push_back(w);
  }
  // Eight bytes that read like a shorter word packed with its length.
  for (size_t k = 0, n = words.size(); k < n; ++k)
    if (words[k].size() <= 7) {
      std::string w = words[k];
      const char size = static_cast<char>(w.size());
      w.resize(7, '\0');
      words.push_back(w + size);
    }
  WordIds ids;
  std::map<std::string, uint32_t> seen;
  auto check = [&](const std::string& text, size_t start, size_t size) {
    const std::string word = text.substr(start, size);
    const uint32_t id = ids.intern(text, start, size);
    auto [it, added] = seen.try_emplace(word, id);
    ASSERT_EQ(it->second, id) << word.size() << " bytes";
  };
  for (int round = 0; round < 2; ++round)
    for (size_t k = 0; k < words.size(); ++k) {
      const std::string& w = words[k];
      const std::string& other = words[(k * 7 + 3) % words.size()];
      check(w, 0, w.size());                               // the whole text
      check(w + " " + other, 0, w.size());                 // first
      check(other + " " + w, other.size() + 1, w.size());  // last
      check("x " + w + " y", 2, w.size());                 // between
    }
  EXPECT_EQ(ids.size(), seen.size());
  std::map<uint32_t, std::string> by_id;
  for (const auto& [w, id] : seen) EXPECT_TRUE(by_id.try_emplace(id, w).second) << w;
}

// Texts interned in two tables, the second then added to the first, give
// every word the id that interning all of them in one table gives: the
// words only the second holds come after, in the order it met them, and
// those both hold keep the first's id, long words included.
TEST(WordIds, AddingATableKeepsTheIdsOfInterningInOne) {
  std::vector<std::string> texts = {"a bb ccc",
                                    "a word-of-nine",
                                    "a-word-of-twenty-bytes x",
                                    "x y a",
                                    "a-word-of-twenty-bytes a-word-of-twenty-byte2",
                                    "bb word-of-nine z z",
                                    "q"};
  auto intern_all = [](WordIds& ids, const std::vector<std::string>& some) {
    std::vector<uint32_t> out;
    for (const std::string& t : some)
      for_each_word(t, [&](std::string_view w) {
        out.push_back(ids.intern(t, size_t(w.data() - t.data()), w.size()));
      });
    return out;
  };
  WordIds one;
  const std::vector<uint32_t> want = intern_all(one, texts);
  for (size_t split = 0; split <= texts.size(); ++split) {
    WordIds first, second;
    std::vector<uint32_t> got =
        intern_all(first, std::vector<std::string>(texts.begin(), texts.begin() + long(split)));
    const std::vector<uint32_t> later =
        intern_all(second, std::vector<std::string>(texts.begin() + long(split), texts.end()));
    const std::vector<uint32_t> here = first.add(second);
    ASSERT_EQ(here.size(), second.size());
    for (uint32_t id : later) got.push_back(here[id]);
    EXPECT_EQ(got, want) << "split before text " << split;
    EXPECT_EQ(first.size(), one.size());
  }
}

// Eight-letter words that an unkeyed multiplicative hash of their bytes,
// ((key ^ 1 << 63) * kMul) >> (64 - bits) with the word's eight bytes as
// `key` and its length's flag in the top bit, puts in one slot in every
// table of up to 2^20 slots: a meet in the middle over the two halves of
// four letters. With key = lo | hi << 32 the top 32 bits of the product are
// top32(lo * kMul) + low32((hi ^ 1 << 31) * kMul), modulo 2^32, so for each
// half `hi` the halves `lo` that complete it are a range of a sorted list.
constexpr uint64_t kMul = 0x9e3779b97f4a7c15ULL;

uint64_t unkeyed_home(const std::string& word, int bits) {
  uint64_t key;
  __builtin_memcpy(&key, word.data(), 8);
  return ((key ^ uint64_t(1) << 63) * kMul) >> (64 - bits);
}

std::vector<std::string> words_in_one_unkeyed_slot(size_t n) {
  std::vector<uint32_t> quads;  // four letters, the first lowest
  for (uint32_t a = 'a'; a <= 'z'; ++a)
    for (uint32_t b = 'a'; b <= 'z'; ++b)
      for (uint32_t c = 'a'; c <= 'z'; ++c)
        for (uint32_t d = 'a'; d <= 'z'; ++d) quads.push_back(a | b << 8 | c << 16 | d << 24);
  std::vector<std::pair<uint32_t, uint32_t>> low;  // top32(lo * kMul), lo
  for (uint32_t q : quads) low.emplace_back(uint32_t((uint64_t(q) * kMul) >> 32), q);
  std::sort(low.begin(), low.end());
  constexpr uint32_t kTarget = 0x12345u << 12, kWidth = 1u << 12;  // the top 20 bits
  std::vector<std::string> out;
  auto word = [](uint32_t lo, uint32_t hi) {
    std::string w(8, ' ');
    __builtin_memcpy(w.data(), &lo, 4);
    __builtin_memcpy(w.data() + 4, &hi, 4);
    return w;
  };
  for (uint32_t hi : quads) {
    const uint32_t b = static_cast<uint32_t>(uint64_t(hi ^ 0x80000000u) * kMul);
    const uint32_t from = kTarget - b;  // modulo 2^32
    for (auto it = std::lower_bound(low.begin(), low.end(), std::make_pair(from, 0u));
         out.size() < n; ++it) {
      if (it == low.end()) it = low.begin();  // the range wraps past 2^32
      if (uint32_t(it->first - from) >= kWidth) break;
      out.push_back(word(it->second, hi));
    }
    if (out.size() == n) break;
  }
  return out;
}

// Words chosen to share one slot under an unkeyed hash, each met twice, cost
// no more probing than random words: the table's hash is keyed. Before it
// was, each new word passed over all the ones before it (some 10,000 slots a
// word here, quadratic in the number of words). Ids still follow first
// appearance.
TEST(WordIds, WordsChosenToShareASlotDoNotCrowdOne) {
  constexpr size_t kWords = 20'000;
  const std::vector<std::string> flood = words_in_one_unkeyed_slot(kWords);
  ASSERT_EQ(flood.size(), kWords);
  for (const std::string& w : flood)
    ASSERT_EQ(unkeyed_home(w, 20), unkeyed_home(flood[0], 20)) << w;
  std::vector<std::string> random;
  std::mt19937_64 rng(3);
  for (size_t k = 0; k < kWords; ++k) {
    std::string w(8, ' ');
    for (char& c : w) c = static_cast<char>('a' + rng() % 26);
    random.push_back(w);
  }
  auto probes = [](const std::vector<std::string>& words) {
    WordIds ids;
    std::map<std::string, uint32_t> first;
    for (int round = 0; round < 2; ++round)
      for (const std::string& w : words) {
        const uint32_t id = ids.intern(w, 0, w.size());
        const auto [it, added] = first.try_emplace(w, static_cast<uint32_t>(first.size()));
        EXPECT_EQ(id, it->second) << w;
      }
    EXPECT_EQ(ids.size(), first.size());
    return ids.probe_steps();
  };
  const uint64_t flooded = probes(flood), usual = probes(random);
  EXPECT_LE(flooded, 2 * usual + 2 * kWords) << "usual: " << usual;
  EXPECT_LE(flooded, 8 * 2 * kWords);
}

// Ids depend on the order words come in, never on the seed, also when tables
// with different seeds are added together.
TEST(WordIds, IdsDoNotDependOnTheSeed) {
  std::vector<std::string> words;
  std::mt19937_64 rng(5);
  for (size_t k = 0; k < 30'000; ++k) {
    std::string w(1 + rng() % 24, ' ');
    for (char& c : w) c = static_cast<char>('a' + rng() % 6);
    words.push_back(w);
  }
  auto ids_with = [&](uint64_t seed) {
    set_hash_seed_for_testing(seed);
    WordIds ids;
    std::vector<uint32_t> out;
    for (const std::string& w : words) out.push_back(ids.intern(w, 0, w.size()));
    return out;
  };
  const std::vector<uint32_t> want = ids_with(1);
  for (uint64_t seed : {uint64_t(0), uint64_t(0x243f6a8885a308d3), ~uint64_t(0)})
    EXPECT_EQ(ids_with(seed), want) << seed;

  set_hash_seed_for_testing(7);
  WordIds first;
  for (size_t k = 0; k < words.size() / 2; ++k) first.intern(words[k], 0, words[k].size());
  set_hash_seed_for_testing(8);
  WordIds second;
  std::vector<uint32_t> later;
  for (size_t k = words.size() / 2; k < words.size(); ++k)
    later.push_back(second.intern(words[k], 0, words[k].size()));
  const std::vector<uint32_t> here = first.add(second);
  for (size_t k = words.size() / 2; k < words.size(); ++k)
    EXPECT_EQ(here[later[k - words.size() / 2]], want[k]) << words[k];
  EXPECT_EQ(first.size(), *std::max_element(want.begin(), want.end()) + 1);
}

}  // namespace
}  // namespace bv
