// BVR003: one explanation repeated across comments and docstrings.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "extract/prose.h"
#include "finding/finding.h"
#include "rules/duplicate/vocabulary.h"

namespace bv {

// The BVR003 findings over a run's blocks: blocks whose marker silences
// BVR003 are left out, the rest are clustered, and each cluster becomes one
// finding, in cluster order.
std::vector<Finding> duplicate_findings(std::span<const ProseBlock> blocks);

// The finding of one cluster: its first place, every place in member order,
// the weakest edge, and the message naming them.
Finding cluster_finding(const DuplicateCluster& cluster);

// The clusters over `blocks` (those handed to the rule: not silenced for
// BVR003), in cluster order. Pointers refer into `blocks`. `stats`, when
// given, receives counts of the work done. The work is shared out among
// the current executor's threads; the clusters are the same whatever their
// number.
std::vector<DuplicateCluster> detect_duplicates(const std::vector<const ProseBlock*>& blocks,
                                                SearchStats* stats = nullptr);

}  // namespace bv
