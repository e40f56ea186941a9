// An exact similarity join: every pair of shingle sets whose Jaccard
// similarity is at least 3/4, without comparing every pair.
#pragma once

#include <cstdint>
#include <functional>

#include "detect/duplicate/shingle_sets.h"
#include "detect/duplicate/similarity_edges.h"

namespace bv {

// Calls `found(x, y, shared, union)` once for each pair of sets x, y with
// 4 * shared >= 3 * union. `sets` must be ranked by rarity; the lowest
// `unique_ranks` ranks are shingles that only one set holds.
//
// Only a set's first |s| - ceil(3|s|/4) + 1 shingles are indexed and probed:
// two sets with shared >= 3/4 of their union share at least 3/4 of each, so
// their prefixes meet. Sets are visited by ascending size, so partners too
// small to reach 3/4 drop out of the index for good, and a count of the
// shingles still possible to share rules out the rest before the exact count.
void similarity_join(ShingleSets& sets, uint32_t unique_ranks, SearchStats* stats,
                     const std::function<void(uint32_t x, uint32_t y, uint64_t shared,
                                              uint64_t joined)>& found);

}  // namespace bv
