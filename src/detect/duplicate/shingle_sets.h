// Three-word shingle sets of many texts, as integer sets in one flat
// array.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "detect/duplicate/similarity_edges.h"

namespace bv {

struct ShingleSets {
  std::vector<uint64_t> begin;  // per set, plus the end
  std::vector<uint32_t> ids;
  uint32_t distinct = 0;        // ids are 0 .. distinct - 1

  size_t count() const { return begin.size() - 1; }
  size_t size_of(size_t k) const { return begin[k + 1] - begin[k]; }
  std::span<uint32_t> operator[](size_t k) {
    return {ids.data() + begin[k], ids.data() + begin[k + 1]};
  }
};

// The distinct shingles of each text, as dense ids (equal ids for equal
// word triples) in order of first appearance in the text. `windows` is the number of three-word
// windows in all texts, used to size the tables once.
ShingleSets shingle_sets(const std::vector<std::string_view>& texts, uint64_t windows);

// Replaces every id by its rank in order of rarity (how many sets hold it,
// then id) and re-sorts each set, so a set's rarest shingles come first.
// Returns how many ranks, the lowest, belong to shingles held by one set.
// With `stats`, adds the sum over shingles of C(n, 2), where a set stands for
// `weight[set]` blocks.
uint32_t rank_by_rarity(ShingleSets& sets, const std::vector<uint32_t>& weight,
                        SearchStats* stats);

}  // namespace bv
