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

// The clusters over `blocks` (those handed to the rule: not silenced for
// BVR003), in cluster order. Pointers refer into `blocks`. `stats`, when
// given, receives counts of the work done.
std::vector<DuplicateCluster> detect_duplicates(const std::vector<const ProseBlock*>& blocks,
                                                SearchStats* stats = nullptr);

}  // namespace bv
