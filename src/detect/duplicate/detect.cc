/*
 * Runs the duplicate rule: it selects the eligible blocks and joins each pair that the similarity
 * search reports into disjoint-set components, each keeping its weakest edge. The components are
 * then turned into clusters.
 */
#include "detect/duplicate/clusters.h"
#include "detect/duplicate/disjoint_sets.h"
#include "detect/duplicate/duplicate.h"
#include "detect/duplicate/similarity_edges.h"

namespace bv {

std::vector<DuplicateCluster> detect_duplicates(const std::vector<const ProseBlock*>& blocks,
                                                SearchStats* stats) {
  // The same eligible order ranks blocks for weakest-edge ties.
  EligibleBlocks eligible = eligible_blocks(blocks);
  DisjointSets sets(eligible.order);
  find_similarity_edges(
      eligible, [&](uint32_t a, uint32_t b, double similarity) { sets.add_edge(a, b, similarity); },
      stats);
  return extract_clusters(eligible, sets);
}

}  // namespace bv
