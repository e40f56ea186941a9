// BVR003: one explanation repeated across comments and docstrings.
#pragma once

#include <cstdint>
#include <vector>

#include "extract/prose.h"
#include "finding/finding.h"

namespace bv {

struct SimilarityEdge {
  double similarity = 0;
  uint32_t first = 0;   // block index, earlier in block order
  uint32_t second = 0;  // block index, later in block order
};

struct DuplicateCluster {
  std::vector<const ProseBlock*> members;  // block order, each place once
  const ProseBlock* weakest_first = nullptr;
  const ProseBlock* weakest_second = nullptr;
  double similarity = 0;
};

struct SearchStats;  // similarity_edges.h

// Whether a block is long enough to be compared at all: it spans more than
// one line and has at least eight counted words.
bool is_duplicate_candidate(const ProseBlock& block);

// The BVR003 findings over a run's blocks: blocks whose marker silences
// BVR003 are left out, the rest are clustered, and each cluster becomes one
// finding, in cluster order.
std::vector<Finding> duplicate_findings(const std::vector<ProseBlock>& blocks);

// The finding of one cluster: its first place, every place in member order,
// the weakest edge, and the message naming them.
Finding cluster_finding(const DuplicateCluster& cluster);

// The clusters over `blocks` (those handed to the rule: not silenced for
// BVR003), in cluster order. Pointers refer into `blocks`. `stats`, when
// given, receives counts of the work done. The work is shared out among
// `threads` threads (0: one per processor); the clusters are the same
// whatever their number.
std::vector<DuplicateCluster> detect_duplicates(const std::vector<const ProseBlock*>& blocks,
                                                SearchStats* stats = nullptr,
                                                unsigned threads = 0);

}  // namespace bv
