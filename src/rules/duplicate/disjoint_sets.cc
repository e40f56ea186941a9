/*
 * Implements the tie-breaking and joining behind DisjointSets. weaker_edge ranks edges by
 * similarity in IEEE total order, then by the block-order ranks of their ends. join does union by
 * size and keeps, for each root, the weakest edge that holds the component together. Edges are
 * stored with the earlier-ranked block first, so comparing their first and second ranks is
 * meaningful.
 */
#include "rules/duplicate/disjoint_sets.h"

#include <compare>
#include <numeric>

#include "common/huge_pages.h"

namespace bv {

const SimilarityEdge& weaker_edge(const SimilarityEdge& e, const SimilarityEdge& f,
                                  std::span<const uint32_t> order) {
  if (auto c = std::strong_order(e.similarity, f.similarity); c != 0) return c < 0 ? e : f;
  if (order[e.first] != order[f.first]) return order[e.first] < order[f.first] ? e : f;
  if (order[e.second] != order[f.second]) return order[e.second] < order[f.second] ? e : f;
  // One of the two, as std::min gives: callers hold both.
  return e;  // NOLINT(bugprone-return-const-ref-from-parameter)
}

DisjointSets::DisjointSets(std::span<const uint32_t> order)
    : order_(order),
      parent_(huge_vector<uint32_t>(order.size())),
      size_(huge_vector<uint32_t>(order.size(), 1)),
      weakest_(huge_vector<std::optional<SimilarityEdge>>(order.size())) {
  std::iota(parent_.begin(), parent_.end(), 0u);
}

void DisjointSets::join(uint32_t a, uint32_t b, uint32_t ra, uint32_t rb, double similarity) {
  bool same_place = order_[a] == order_[b];
  // Puts the earlier-ranked block first, which is the orientation weaker_edge and add_edge's
  // packed-pair test rely on.
  SimilarityEdge edge =
      order_[a] <= order_[b] ? SimilarityEdge{similarity, a, b} : SimilarityEdge{similarity, b, a};
  auto keep = [&](std::optional<SimilarityEdge>& held, const SimilarityEdge& e) {
    held = held ? weaker_edge(*held, e, order_) : e;
  };
  if (ra == rb) {
    if (!same_place) keep(weakest_[ra], edge);
    return;
  }
  // Only a strictly larger rb causes a swap, so when sizes are equal a's root stays the root.
  if (size_[rb] > size_[ra]) std::swap(ra, rb);
  parent_[rb] = ra;
  size_[ra] += size_[rb];
  // The absorbed root's weakest edge is merged in before the new edge, so the surviving root holds
  // the weakest of both components and of the joining edge.
  if (const std::optional<SimilarityEdge>& w = weakest_[rb]) keep(weakest_[ra], *w);
  if (!same_place) keep(weakest_[ra], edge);
}

}  // namespace bv
