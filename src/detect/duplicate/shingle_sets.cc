#include "detect/duplicate/shingle_sets.h"

#include <algorithm>
#include <string>

#include "detect/duplicate/huge_pages.h"
#include "detect/duplicate/id_table.h"
#include "detect/duplicate/invariant.h"

namespace bv {

namespace {

uint64_t triple_hash(uint32_t a, uint32_t b, uint32_t c) {
  return mix64((uint64_t(a) << 32 | b) ^ mix64(c + 0x9e3779b97f4a7c15ULL));
}

}  // namespace

ShingleSets shingle_sets(const std::vector<std::string_view>& texts, uint64_t windows) {
  // Distinct words are copied once into a compact arena, so comparing a
  // word with its entry touches hot memory rather than some far-off block.
  std::string arena;
  std::vector<uint32_t> word_end;
  auto word = [&](uint32_t k) {
    uint32_t begin = k == 0 ? 0 : word_end[k - 1];
    return std::string_view(arena).substr(begin, word_end[k] - begin);
  };
  std::vector<uint32_t> keys;  // three word ids per shingle id
  // Most windows of prose are distinct shingles: size for that up front
  // rather than copying the big arrays as they grow.
  reserve_huge(keys, 3 * windows);
  IdTable word_table(1 << 16), shingle_table(windows / 2);
  ShingleSets sets;
  reserve_huge(sets.ids, windows);
  sets.begin.reserve(texts.size() + 1);
  sets.begin.push_back(0);
  std::vector<uint32_t> ids_of_words;
  std::vector<uint64_t> hashes;
  for (std::string_view text : texts) {
    ids_of_words.clear();
    for_each_word(text, [&](std::string_view w) {
      uint32_t next = static_cast<uint32_t>(word_end.size());
      uint32_t id = word_table.intern(hash_bytes(w.data(), w.size()), next,
                                      [&](uint32_t k) { return word(k) == w; });
      if (id == next) {
        arena += w;
        word_end.push_back(static_cast<uint32_t>(arena.size()));
      }
      ids_of_words.push_back(id);
    });
    // The shingle table is large: start loading every slot of this block
    // before probing the first, so the misses overlap.
    hashes.clear();
    for (size_t k = 0; k + 2 < ids_of_words.size(); ++k) {
      hashes.push_back(triple_hash(ids_of_words[k], ids_of_words[k + 1], ids_of_words[k + 2]));
      shingle_table.prefetch(hashes.back());
    }
    size_t start = sets.ids.size();
    for (size_t k = 0; k < hashes.size(); ++k) {
      uint32_t a = ids_of_words[k], b = ids_of_words[k + 1], c = ids_of_words[k + 2];
      uint32_t next = static_cast<uint32_t>(keys.size() / 3);
      uint32_t id = shingle_table.intern(hashes[k], next, [&](uint32_t s) {
        return keys[3 * s] == a && keys[3 * s + 1] == b && keys[3 * s + 2] == c;
      });
      if (id == next) keys.insert(keys.end(), {a, b, c});
      sets.ids.push_back(id);
    }
    auto first = sets.ids.begin() + static_cast<ptrdiff_t>(start);
    std::sort(first, sets.ids.end());
    sets.ids.erase(std::unique(first, sets.ids.end()), sets.ids.end());
    sets.begin.push_back(sets.ids.size());
  }
  sets.distinct = static_cast<uint32_t>(keys.size() / 3);
  return sets;
}

uint32_t rank_by_rarity(ShingleSets& sets, const std::vector<uint32_t>& weight,
                        SearchStats* stats) {
  if (sets.distinct == 0) return 0;
  std::vector<uint32_t> held(sets.distinct, 0);
  for (uint32_t id : sets.ids) ++held[id];
  if (stats) {
    // The same count over all eligible blocks, identical texts included.
    std::vector<uint64_t> blocks(sets.distinct, 0);
    for (size_t k = 0; k + 1 < sets.begin.size(); ++k)
      for (uint32_t id : sets[k]) blocks[id] += weight[k];
    for (uint64_t n : blocks) stats->shared_shingle_pair_bound += n * (n - 1) / 2;
  }
  uint32_t most = 0;
  for (uint32_t n : held) most = std::max(most, n);
  std::vector<uint32_t> start(size_t(most) + 2, 0);
  for (uint32_t n : held) ++start[n + 1];
  for (size_t n = 1; n < start.size(); ++n) start[n] += start[n - 1];
  uint32_t unique = start[2];  // ranks of shingles held once
  std::vector<uint32_t>& rank = held;  // reused in place: held[id] is read first
  for (uint32_t id = 0; id < sets.distinct; ++id) rank[id] = start[held[id]]++;
  for (uint32_t& id : sets.ids) {
    if (id >= rank.size()) invariant_broken("no entry found for key");
    id = rank[id];
  }
  for (size_t k = 0; k + 1 < sets.begin.size(); ++k) std::ranges::sort(sets[k]);
  return unique;
}

}  // namespace bv
