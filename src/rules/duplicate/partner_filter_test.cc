#include "rules/duplicate/partner_filter.h"

#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "common/executor.h"
#include "common/hash_seed.h"
#include "extract/words.h"
#include "rules/duplicate/for_each_word.h"

namespace bv {
namespace {

using Triple = std::tuple<std::string, std::string, std::string>;

std::vector<Triple> shingle_set(std::string_view text) {
  std::vector<std::string> w;
  for_each_word(text, [&](std::string_view s) { w.emplace_back(s); });
  std::vector<Triple> out;
  for (size_t i = 0; i + 2 < w.size(); ++i) out.emplace_back(w[i], w[i + 1], w[i + 2]);
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

// Every text here has three words or more.
std::vector<uint32_t> windows_of(const std::vector<std::string>& texts) {
  std::vector<uint32_t> windows;
  for (const std::string& t : texts) windows.push_back(static_cast<uint32_t>(count_words(t) - 2));
  return windows;
}

// Texts made by editing copies of a few originals, so that many pairs sit
// near three quarters, among unrelated ones; every text with a partner at
// 3/4 or above, found by comparing all pairs, must be kept, on any number
// of threads, and the same texts each time.
TEST(PartnerFilter, KeepsEveryTextThatHasAPartner) {
  std::mt19937 rng(7);
  for (int round = 0; round < 20; ++round) {
    set_hash_seed_for_testing(uint64_t(round) + 1);  // the same buckets each time
    std::vector<std::string> texts;
    const int originals = 3 + round % 4;
    for (int o = 0; o < originals; ++o) {
      std::vector<std::string> words;
      const size_t length = 6 + rng() % 40;
      for (size_t k = 0; k < length; ++k) words.push_back(fmt::format("o{}w{}", o, rng() % 12));
      for (int copy = 0; copy < 4; ++copy) {
        std::vector<std::string> edited = words;
        for (unsigned edits = rng() % 4; edits > 0; --edits)
          edited[rng() % edited.size()] = fmt::format("x{}", rng() % 1000);
        texts.push_back(fmt::format("{}", fmt::join(edited, " ")));
      }
    }
    for (int u = 0; u < 30; ++u) {
      std::vector<std::string> words;
      for (size_t k = 0, n = 3 + rng() % 30; k < n; ++k) words.push_back(fmt::format("u{}", rng()));
      texts.push_back(fmt::format("{}", fmt::join(words, " ")));
    }
    std::shuffle(texts.begin(), texts.end(), rng);

    std::vector<std::vector<Triple>> sets;
    for (const std::string& t : texts) sets.push_back(shingle_set(t));
    std::vector<bool> has_partner(texts.size(), false);
    for (size_t x = 0; x < texts.size(); ++x)
      for (size_t y = x + 1; y < texts.size(); ++y) {
        std::vector<Triple> both;
        std::set_intersection(sets[x].begin(), sets[x].end(), sets[y].begin(), sets[y].end(),
                              std::back_inserter(both));
        const size_t joined = sets[x].size() + sets[y].size() - both.size();
        if (4 * both.size() >= 3 * joined) has_partner[x] = has_partner[y] = true;
      }

    const std::vector<std::string_view> views(texts.begin(), texts.end());
    const PossiblePartners one = [&] {
      const ScopedExecutor serial(1);
      return texts_with_possible_partners(views, windows_of(texts));
    }();
    std::vector<bool> kept(texts.size(), false);
    uint64_t kept_windows = 0;
    for (uint32_t k : one.texts) {
      kept[k] = true;
      kept_windows += sets[k].size() ? count_words(texts[k]) - 2 : 0;
    }
    EXPECT_TRUE(std::is_sorted(one.texts.begin(), one.texts.end()));
    EXPECT_EQ(one.windows, kept_windows);
    size_t unrelated_kept = 0;
    for (size_t k = 0; k < texts.size(); ++k) {
      EXPECT_TRUE(kept[k] || !has_partner[k]) << "round " << round << ": " << texts[k];
      unrelated_kept += kept[k] && texts[k][0] == 'u';
    }
    // Words no other text uses leave a text no room for a partner; only a
    // window that shares a bucket by chance keeps one.
    EXPECT_LE(unrelated_kept, 3u) << "round " << round;
    for (unsigned threads : {2u, 3u, 5u}) {
      const ScopedExecutor pool(threads);
      const PossiblePartners split = texts_with_possible_partners(views, windows_of(texts));
      EXPECT_EQ(split.texts, one.texts) << threads << " threads, round " << round;
      EXPECT_EQ(split.windows, one.windows);
    }
  }
}

// Two texts on either side of three quarters: which of them must stay and
// which the counts alone set aside.
TEST(PartnerFilter, ThreeQuartersIsTheLine) {
  const std::string shared = "a b c d e f g h";  // six shingles
  struct Case {
    std::string x, y;
    bool keep_x, keep_y;
  } cases[] = {
      // 6 of 8 shingles in both: exactly 3/4.
      {shared + " x1", shared + " y1", true, true},
      // 6 shared, 3 of x's own: 6 < 3 * 3 whatever y holds.
      {shared + " x1 x2 x3", shared, false, true},
      // 6 shared, 2 own: 6/8 with y, so x stays.
      {shared + " x1 x2", shared, true, true},
      // Nothing shared at all.
      {"p q r s t", "u v w x y", false, false},
  };
  for (const Case& c : cases) {
    const std::vector<std::string> texts = {c.x, c.y};
    const std::vector<std::string_view> views(texts.begin(), texts.end());
    const PossiblePartners kept = texts_with_possible_partners(views, windows_of(texts));
    std::vector<uint32_t> expected;
    if (c.keep_x) expected.push_back(0);
    if (c.keep_y) expected.push_back(1);
    EXPECT_EQ(kept.texts, expected) << c.x << " / " << c.y;
  }
}

std::string repeated(std::string_view piece, size_t times) {
  std::string out;
  for (size_t k = 0; k < times; ++k) {
    if (k > 0) out += ' ';
    out += piece;
  }
  return out;
}

// A text whose windows repeat only among themselves shares no shingle with
// any other, however many windows it has, and is set aside; one that holds
// the same shingles as another is kept with it. Before the buckets counted
// texts, a text's own repeats crowded them and kept it.
TEST(PartnerFilter, WindowsRepeatedWithinOneTextAreNoPartner) {
  const std::string phrase = "one two three four five six seven eight nine ten";
  const std::string unrelated = "p q r s t u v w";
  struct Case {
    std::vector<std::string> texts;
    std::vector<uint32_t> kept;
  } cases[] = {
      // One shingle, two thousand times.
      {{repeated("a", 2000), unrelated}, {}},
      // Two shingles alternating.
      {{repeated("x y", 1000), unrelated}, {}},
      // Ten shingles, the phrase's eight and two across its joins, each
      // a hundred times.
      {{repeated(phrase, 100), unrelated}, {}},
      // The same one shingle in another text, once: both are kept.
      {{repeated("a", 2000), unrelated, "a a a"}, {0, 2}},
      // The same ten shingles in another text, the phrase twice and a bit.
      {{repeated(phrase, 100), repeated(phrase, 2) + " one two", unrelated}, {0, 1}},
      // Alone.
      {{repeated("a", 5000)}, {}},
  };
  for (uint64_t seed = 1; seed <= 3; ++seed) {
    set_hash_seed_for_testing(seed);
    for (const Case& c : cases) {
      const std::vector<std::string_view> views(c.texts.begin(), c.texts.end());
      const PossiblePartners kept = texts_with_possible_partners(views, windows_of(c.texts));
      EXPECT_EQ(kept.texts, c.kept) << c.texts[0].substr(0, 40) << ", seed " << seed;
      uint64_t windows = 0;
      for (uint32_t k : c.kept) windows += count_words(c.texts[k]) - 2;
      EXPECT_EQ(kept.windows, windows);
    }
  }
}

}  // namespace
}  // namespace bv
