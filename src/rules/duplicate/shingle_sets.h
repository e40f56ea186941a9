// Three-word shingle sets of many texts. A shingle that only one text holds
// can never be shared, so a set keeps only the count of those; the shingles
// held by two or more texts are integer ids in one flat array.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "rules/duplicate/vocabulary.h"

namespace bv {

struct ShingleSets {
  std::vector<uint64_t> begin;  // per set, plus the end: its shared shingles in `ids`
  std::vector<uint32_t> ids;    // shingles held by two sets or more
  std::vector<uint32_t> alone;  // per set: how many of its shingles no other set holds
  uint32_t distinct = 0;        // ids are 0 .. distinct - 1

  size_t count() const { return alone.size(); }
  size_t shared_size(size_t k) const { return begin[k + 1] - begin[k]; }
  // Every distinct shingle of set k, shared or not.
  size_t size_of(size_t k) const { return alone[k] + shared_size(k); }
  std::span<uint32_t> operator[](size_t k) {
    return {ids.data() + begin[k], ids.data() + begin[k + 1]};
  }
  std::span<const uint32_t> operator[](size_t k) const {
    return {ids.data() + begin[k], ids.data() + begin[k + 1]};
  }
};

// The distinct shingles of each text: those held by one text counted, the
// others as dense ids (equal ids for equal word triples), each once per set
// in no particular order. `windows` is the number of three-word windows in
// all texts, and there are fewer than 2^31 - 2 texts and 2^32 - 1 words.
// The shingles are counted a slice of the hash space at a time, each slice
// in a table of about `table_bytes`: working memory is eight bytes per word
// (its id, then what its window holds), 64 tables' worth of windows waiting
// to be counted, and one table per thread, however many texts there are.
// The work is shared out among the current executor's threads (when there
// is enough of it); the sets are the same, ids included,
// whatever their number. Which id a shingle gets depends on the process's
// hash seed; which sets hold it does not.
inline constexpr size_t kCountingTableBytes = size_t(512) << 10;
ShingleSets shingle_sets(const std::vector<std::string_view>& texts, uint64_t windows,
                         size_t table_bytes = kCountingTableBytes);

// Replaces every id by its rank in order of rarity (how many sets hold it,
// then id) and sorts each set, so a set's rarest shingles come first. With
// `stats`, adds the sum over shingles of C(n, 2), where a set stands for
// `weight[set]` blocks.
void rank_by_rarity(ShingleSets& sets, const std::vector<uint32_t>& weight, SearchStats* stats);

}  // namespace bv
