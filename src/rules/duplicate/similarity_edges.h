// The search for edges: which blocks take part in the duplicate rule, and
// the edges between those that say the same thing: identical comparison
// texts, and pairs whose shingle sets have a Jaccard similarity of at least
// 3/4. It calls the modules that group, filter, shingle and join.
#pragma once

#include <functional>
#include <span>
#include <vector>

#include "rules/duplicate/vocabulary.h"

namespace bv {

// The blocks of `handed` that take part (is_duplicate_candidate), with their
// ranks in block order, found on the current executor's threads.
EligibleBlocks eligible_blocks(const std::vector<const ProseBlock*>& handed);

using EdgeSink = std::function<void(std::span<const FoundEdge> edges)>;

// Passes every edge to `add_edges` once, some at a time:
// - blocks with identical comparison text (and at least one shingle) form a
//   group; every member other than its representative (the first in block
//   order by place, then the lowest index) gets an edge from it of 1.0;
// - every pair of blocks from different groups whose three-word shingle sets
//   have shared / union >= 3/4 gets an edge with that similarity. Identical
//   texts share their edges to others, so only each group's representative
//   is searched, and the edge is reported between representatives.
//
// The pairs are found by an exact similarity join: shingles ordered by
// rarity, only the first |s| - ceil(3|s|/4) + 1 shingles of a set indexed and
// probed (any qualifying pair shares one of them), sets visited by size so
// partners too small are dropped, and a positional bound before the exact
// count.
//
// The work is shared out among the current executor's threads; the edges
// are the same whatever their number.
void find_similarity_edges(const EligibleBlocks& eligible, const EdgeSink& add_edges,
                           SearchStats* stats = nullptr);

}  // namespace bv
