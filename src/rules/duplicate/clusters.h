// Turning joined components into clusters of distinct places.
#pragma once

#include <vector>

#include "rules/duplicate/disjoint_sets.h"
#include "rules/duplicate/vocabulary.h"

namespace bv {

// One cluster per component of two or more distinct places: members in block
// order with repeats of one place collapsed into the first, and the
// component's weakest edge between members. Sorted by first member.
std::vector<DuplicateCluster> extract_clusters(const EligibleBlocks& eligible, DisjointSets& sets);

}  // namespace bv
