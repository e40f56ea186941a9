#include "detect/duplicate/shingle_sets.h"

#include <algorithm>
#include <memory>
#include <string>

#include "detect/duplicate/huge_pages.h"
#include "detect/duplicate/invariant.h"
#include "detect/duplicate/triple_table.h"
#include "detect/duplicate/word_ids.h"

namespace bv {

ShingleSets shingle_sets(const std::vector<std::string_view>& texts, uint64_t windows) {
  WordIds words;
  // Most windows of prose are distinct shingles: size for that up front
  // rather than rehashing the big table as it grows.
  TripleTable shingles(windows);
  ShingleSets sets;
  reserve_huge(sets.ids, windows);
  sets.begin.reserve(texts.size() + 1);
  sets.begin.push_back(0);
  std::vector<uint32_t> ids_of_words;
  std::vector<uint64_t> hashes;
  for (std::string_view text : texts) {
    // At most one word per two bytes, and one more: room for all of them
    // up front, so that nothing below checks for space. The buffers only
    // grow.
    ids_of_words.resize(std::max(ids_of_words.size(), text.size() / 2 + 1));
    size_t word_count = 0;
    for_each_word(text, [&](std::string_view w) {
      ids_of_words[word_count++] = words.intern(text, size_t(w.data() - text.data()), w.size());
    });
    // The shingle table is large: start loading every slot of this block
    // before probing the first, so the misses overlap.
    const size_t windows_here = word_count < 3 ? 0 : word_count - 2;
    hashes.resize(std::max(hashes.size(), windows_here));
    for (size_t k = 0; k < windows_here; ++k) {
      hashes[k] = TripleTable::hash({ids_of_words[k], ids_of_words[k + 1], ids_of_words[k + 2]});
      shingles.prefetch(hashes[k]);
    }
    // A shingle repeated within the block is kept once.
    const uint32_t set = static_cast<uint32_t>(sets.begin.size() - 1);
    for (size_t k = 0; k < windows_here; ++k) {
      const uint32_t id =
          shingles.intern({ids_of_words[k], ids_of_words[k + 1], ids_of_words[k + 2]}, hashes[k],
                          static_cast<uint32_t>(shingles.size()), set);
      if (id != TripleTable::kSeen) sets.ids.push_back(id);
    }
    sets.begin.push_back(sets.ids.size());
  }
  sets.distinct = static_cast<uint32_t>(shingles.size());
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
  // Arrays below are written in full before they are read: none is
  // cleared first.
  auto rank = std::make_unique_for_overwrite<uint32_t[]>(sets.distinct);
  for (uint32_t id = 0; id < sets.distinct; ++id) rank[id] = start[held[id]]++;

  // The sets are rewritten in rank order without sorting them: the sets
  // holding each shingle are listed under its rank, and walking the ranks
  // in order appends each one to its sets.
  auto listed_end = std::make_unique_for_overwrite<uint64_t[]>(size_t(sets.distinct) + 1);
  listed_end[0] = 0;
  for (uint32_t id = 0; id < sets.distinct; ++id) listed_end[rank[id] + 1] = held[id];
  for (size_t r = 1; r <= sets.distinct; ++r) listed_end[r] += listed_end[r - 1];
  auto holders = std::make_unique_for_overwrite<uint32_t[]>(sets.ids.size());
  for (uint32_t k = 0; k < sets.count(); ++k) {
    for (uint32_t id : sets[k]) {
      if (id >= sets.distinct) invariant_broken("no entry found for key");
      holders[listed_end[rank[id]]++] = k;
    }
  }
  std::vector<uint64_t> fill(sets.begin.begin(), sets.begin.end() - 1);  // per set
  size_t p = 0;
  for (uint32_t r = 0; r < sets.distinct; ++r)
    for (; p < listed_end[r]; ++p) sets.ids[fill[holders[p]]++] = r;
  return unique;
}

}  // namespace bv
