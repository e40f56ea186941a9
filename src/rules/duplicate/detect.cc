/*
 * Runs the duplicate rule from start to finish. Blocks not silenced for BVR003 are filtered for
 * eligibility, similarity edges stream into disjoint sets, and the joined components become
 * clusters and then findings. The sets keep a view of eligible.order, so eligible must outlive
 * them; here both are locals, and extract_clusters reads them before returning.
 */
#include "common/huge_pages.h"
#include "rules/duplicate/clusters.h"
#include "rules/duplicate/disjoint_sets.h"
#include "rules/duplicate/duplicate.h"
#include "rules/duplicate/similarity_edges.h"

namespace bv {

std::vector<Finding> duplicate_findings(std::span<const ProseBlock> blocks) {
  std::vector<const ProseBlock*> handed;
  reserve_huge(handed, blocks.size());
  for (const ProseBlock& b : blocks)
    if (!b.marker.names(RuleCode::BVR003)) handed.push_back(&b);
  std::vector<DuplicateCluster> clusters = detect_duplicates(handed);
  std::vector<Finding> findings;
  findings.reserve(clusters.size());
  for (DuplicateCluster& c : clusters) {
    findings.push_back(cluster_finding(c));
    c = {};  // its places are in the finding now
  }
  return findings;
}

std::vector<DuplicateCluster> detect_duplicates(const std::vector<const ProseBlock*>& blocks,
                                                SearchStats* stats) {
  EligibleBlocks eligible = eligible_blocks(blocks);
  DisjointSets sets(eligible.order);
  find_similarity_edges(
      eligible,
      [&](std::span<const FoundEdge> edges) {
        // Each batch of edges is folded into the components as it arrives, and the edges
        // themselves are not stored.
        for (const FoundEdge& e : edges) sets.add_edge(e.a, e.b, e.similarity);
      },
      stats);
  return extract_clusters(eligible, sets);
}

}  // namespace bv
