// Components of similar blocks, each with the weakest edge that holds it.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "detect/duplicate/duplicate.h"

namespace bv {

// The weaker of two edges: lower similarity (IEEE total order), then the
// earlier first block, then the earlier second block; `e` when all are equal.
// `order` holds each block's rank in block order.
const SimilarityEdge& weaker_edge(const SimilarityEdge& e, const SimilarityEdge& f,
                                  std::span<const uint32_t> order);

// Union by size with path halving over block indices 0..n-1.
class DisjointSets {
 public:
  // `order`: the block-order rank of every block; it must outlive this.
  explicit DisjointSets(std::span<const uint32_t> order);

  // Joins the components of `a` and `b` and keeps the weaker of their
  // weakest edges and (a, b, similarity). Two blocks at the same place are
  // joined without taking the edge into account.
  void add_edge(uint32_t a, uint32_t b, double similarity);

  uint32_t find(uint32_t block);
  uint32_t size(uint32_t root) const { return size_[root]; }
  const std::optional<SimilarityEdge>& weakest(uint32_t root) const { return weakest_[root]; }
  std::span<const uint32_t> order() const { return order_; }

 private:
  std::span<const uint32_t> order_;
  std::vector<uint32_t> parent_;
  std::vector<uint32_t> size_;
  std::vector<std::optional<SimilarityEdge>> weakest_;
};

}  // namespace bv
