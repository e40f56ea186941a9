#include "detect/duplicate/word_ids.h"

#include <map>
#include <string>

#include <gtest/gtest.h>

#include "detect/duplicate/similarity_edges.h"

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
      check(w, 0, w.size());                                 // the whole text
      check(w + " " + other, 0, w.size());                   // first
      check(other + " " + w, other.size() + 1, w.size());    // last
      check("x " + w + " y", 2, w.size());                   // between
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
  std::vector<std::string> texts = {"a bb ccc", "a word-of-nine", "a-word-of-twenty-bytes x",
                                    "x y a", "a-word-of-twenty-bytes a-word-of-twenty-byte2",
                                    "bb word-of-nine z z", "q"};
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

}  // namespace
}  // namespace bv
