// Components of similar blocks, each with the weakest edge that holds it.
#pragma once

#include <bit>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "rules/duplicate/vocabulary.h"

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
  void add_edge(uint32_t a, uint32_t b, double similarity) {
    // Most edges of a large component land inside it and are stronger than
    // the weakest it holds: they change nothing.
    const uint32_t ra = find(a), rb = find(b);
    std::optional<SimilarityEdge>& weakest = weakest_[ra];
    if (ra == rb && weakest) {
      SimilarityEdge& held = *weakest;
      if (similarity > held.similarity) return;
      // Equal in total order: the earlier pair of blocks is the weaker.
      if (std::bit_cast<uint64_t>(similarity) == std::bit_cast<uint64_t>(held.similarity)) {
        const uint32_t oa = order_[a], ob = order_[b];
        if (oa == ob) return;  // one place reached twice
        const uint64_t pair = oa < ob ? uint64_t(oa) << 32 | ob : uint64_t(ob) << 32 | oa;
        const uint64_t held_pair = uint64_t(order_[held.first]) << 32 | order_[held.second];
        if (pair < held_pair)
          held = oa < ob ? SimilarityEdge{similarity, a, b} : SimilarityEdge{similarity, b, a};
        return;
      }
    }
    join(a, b, ra, rb, similarity);
  }

  uint32_t find(uint32_t block) {
    while (parent_[block] != block) {
      parent_[block] = parent_[parent_[block]];
      block = parent_[block];
    }
    return block;
  }

  uint32_t size(uint32_t root) const { return size_[root]; }
  const std::optional<SimilarityEdge>& weakest(uint32_t root) const { return weakest_[root]; }
  std::span<const uint32_t> order() const { return order_; }

 private:
  // add_edge for blocks a and b whose roots are ra and rb.
  void join(uint32_t a, uint32_t b, uint32_t ra, uint32_t rb, double similarity);

  std::span<const uint32_t> order_;
  std::vector<uint32_t> parent_;
  std::vector<uint32_t> size_;
  std::vector<std::optional<SimilarityEdge>> weakest_;
};

}  // namespace bv
