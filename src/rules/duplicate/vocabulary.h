// The words every part of the duplicate rule speaks: which blocks take part,
// the edges found between them, the clusters they form, and the counts of
// the work done. It sits below every module of the rule, which all include
// it, and includes none of them.
#pragma once

#include <cstdint>
#include <vector>

#include "extract/prose.h"

namespace bv {

// Whether a block is long enough to be compared at all: it spans more than
// one line and has at least eight counted words.
bool is_duplicate_candidate(const ProseBlock& block);

// Blocks of at least two lines and eight normalised words, in input order;
// a block's position here is its index everywhere in the rule.
struct EligibleBlocks {
  std::vector<const ProseBlock*> blocks;
  std::vector<uint32_t> order;  // each block's rank in block order
};

// An edge as found: two blocks, in no particular order, and their similarity.
struct FoundEdge {
  uint32_t a = 0, b = 0;
  double similarity = 0;
};

// An edge as clustering keeps it, its blocks in block order.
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

// What the search did, for measuring it.
struct SearchStats {
  uint64_t eligible = 0;
  uint64_t units = 0;     // blocks left after folding identical texts
  uint64_t shingled = 0;  // units that may have a partner, shingled and compared
  uint64_t similarity_computations = 0;
  uint64_t edges = 0;  // similarity edges, not counting those of identical texts
  // Sum over shingles of C(number of eligible blocks holding it, 2): an upper
  // bound on the pairs that share a shingle.
  uint64_t shared_shingle_pair_bound = 0;
};

}  // namespace bv
