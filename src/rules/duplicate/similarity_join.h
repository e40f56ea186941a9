// An exact similarity join: every pair of shingle sets whose Jaccard
// similarity is at least 3/4, without comparing every pair.
#pragma once

#include <cstdint>
#include <functional>
#include <span>

#include "rules/duplicate/shingle_sets.h"
#include "rules/duplicate/vocabulary.h"

namespace bv {

// A set y found similar to the set probing: shared shingles, and the union.
struct JoinMatch {
  uint32_t y;
  uint32_t shared;
  uint32_t joined;
};

// Passes each pair of sets x, y with 4 * shared >= 3 * union to `found`
// once, as found(x, matches) with all the pairs of x that one probe found.
// `sets` must be ranked by rarity.
//
// Sets are visited by ascending size and each probes those visited before
// it. A shingle no other set holds is taken to come before every shared
// one. Two sets x, y (|y| <= |x|) with shared >= 3/4 of their union share a
// shingle among the first |x| - ceil(3|x|/4) + 1 of x and the first
// |y| - ceil(6|y|/7) + 1 of y: only those are probed and indexed. Partners
// too small to reach 3/4 drop out of the index for good, and a count of the
// shingles still possible to share rules out the rest before the exact
// count. A shingle found in the prefixes of many sets keeps a bitmap of
// them too, so that a set probing it takes all its partners at one word
// per 64 sets rather than one visit per partner.
void similarity_join(
    const ShingleSets& sets, SearchStats* stats,
    const std::function<void(uint32_t x, std::span<const JoinMatch> matches)>& found);

}  // namespace bv
