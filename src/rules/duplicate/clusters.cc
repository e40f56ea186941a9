/*
 * Groups blocks by their disjoint-set root and keeps components of two or more blocks. Each
 * component is then reduced to distinct places: members are sorted by block-order rank, and blocks
 * of equal rank collapse into the lowest-index one. The component's weakest edge is mapped onto
 * the surviving members, since its ends may be collapsed repeats. Clusters are ordered by the rank
 * of their first member. Calling find halves paths, so the sets are modified and must be passed
 * non-const.
 */
#include "rules/duplicate/clusters.h"

#include <algorithm>

#include "common/huge_pages.h"
#include "common/invariant.h"

namespace bv {

std::vector<DuplicateCluster> extract_clusters(const EligibleBlocks& eligible, DisjointSets& sets) {
  const std::vector<uint32_t>& order = eligible.order;
  uint32_t n = static_cast<uint32_t>(eligible.blocks.size());

  // Members of every component of two or more blocks, by ascending index.
  constexpr uint32_t kNone = UINT32_MAX;
  // Indexed by root. It holds the component number, or kNone until that root's first block is
  // seen, so components are numbered by their lowest block index.
  std::vector<uint32_t> component_of_root = huge_vector<uint32_t>(n, kNone);
  std::vector<std::vector<uint32_t>> components;
  std::vector<uint32_t> roots;
  for (uint32_t i = 0; i < n; ++i) {
    uint32_t root = sets.find(i);
    if (sets.size(root) < 2) continue;
    uint32_t& c = component_of_root[root];
    if (c == kNone) {
      c = static_cast<uint32_t>(components.size());
      components.emplace_back();
      roots.push_back(root);
    }
    components[c].push_back(i);
  }

  struct Ranked {
    uint32_t first_rank;
    DuplicateCluster cluster;
  };
  std::vector<Ranked> found;
  for (size_t c = 0; c < components.size(); ++c) {
    std::vector<uint32_t>& members = components[c];
    // The sort is stable, so blocks at one place stay in ascending index and unique keeps the
    // lowest. For example, indices 3, 4, 5 with ranks 2, 4, 4 become 3, 4.
    std::stable_sort(members.begin(), members.end(),
                     [&](uint32_t a, uint32_t b) { return order[a] < order[b]; });
    members.erase(std::unique(members.begin(), members.end(),
                              [&](uint32_t a, uint32_t b) { return order[a] == order[b]; }),
                  members.end());
    if (members.size() < 2) continue;
    const auto& weakest = sets.weakest(roots[c]);
    if (!weakest)
      invariant_broken("a component with two members was formed by an edge, which records itself");
    // The member at the same place as each end of the edge.
    auto member_at = [&](uint32_t block) -> const ProseBlock* {
      // Binary search by rank works because members are now sorted and unique by rank.
      auto it = std::lower_bound(members.begin(), members.end(), order[block],
                                 [&](uint32_t m, uint32_t rank) { return order[m] < rank; });
      if (it == members.end() || order[*it] != order[block])
        invariant_broken("the weakest edge joins two addresses, and both are members");
      return eligible.blocks[*it];
    };
    DuplicateCluster cluster;
    cluster.weakest_first = member_at(weakest->first);
    cluster.weakest_second = member_at(weakest->second);
    cluster.similarity = weakest->similarity;
    cluster.members.reserve(members.size());
    for (uint32_t m : members) cluster.members.push_back(eligible.blocks[m]);
    found.push_back({order[members.front()], std::move(cluster)});
  }
  // The sort is stable, so components with an equal first rank keep their numbering order.
  std::stable_sort(found.begin(), found.end(),
                   [](const Ranked& a, const Ranked& b) { return a.first_rank < b.first_rank; });
  std::vector<DuplicateCluster> clusters;
  clusters.reserve(found.size());
  for (Ranked& r : found) clusters.push_back(std::move(r.cluster));
  return clusters;
}

}  // namespace bv
