// Which blocks take part in the duplicate rule, and the edges between those
// that say the same thing: identical comparison texts, and pairs whose
// shingle sets have a Jaccard similarity of at least 3/4.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string_view>
#include <vector>

#include "extract/prose.h"

namespace bv {

// Blocks of at least two lines and eight normalised words, in input order;
// a block's position here is its index everywhere in the rule.
struct EligibleBlocks {
  std::vector<const ProseBlock*> blocks;
  std::vector<uint32_t> order;  // each block's rank in block order
};
// Their order is found on `threads` threads (0: one per processor).
EligibleBlocks eligible_blocks(const std::vector<const ProseBlock*>& handed, unsigned threads = 0);

// Bit k set when byte k of the 64 at `s` is a space; only the first `n`
// bytes are read, and those past them count as spaces.
uint64_t space_mask64(const char* s, size_t n);

// The words of a comparison text (words joined by single spaces). Spaces
// are found 64 bytes at a time, and each word's ends by counting zero bits.
template <class F>
void for_each_word(std::string_view text, F&& f) {
  const size_t n = text.size();
  bool in_word = false;
  size_t start = 0;
  for (size_t base = 0; base < n; base += 64) {
    const uint64_t space = space_mask64(text.data() + base, n - base);
    uint64_t from = ~uint64_t(0);  // positions not yet looked at
    for (;;) {
      const uint64_t look = (in_word ? space : ~space) & from;
      if (look == 0) break;
      const unsigned k = unsigned(__builtin_ctzll(look));
      if (in_word)
        f(text.substr(start, base + k - start));
      else
        start = base + k;
      in_word = !in_word;
      from = ~uint64_t(1) << k;  // the positions after k
    }
  }
  if (in_word) f(text.substr(start));
}

// What the search did, for measuring it.
struct SearchStats {
  uint64_t eligible = 0;
  uint64_t units = 0;  // blocks left after folding identical texts
  uint64_t shingled = 0;  // units that may have a partner, shingled and compared
  uint64_t similarity_computations = 0;
  uint64_t edges = 0;  // similarity edges, not counting those of identical texts
  // Sum over shingles of C(number of eligible blocks holding it, 2): an upper
  // bound on the pairs that share a shingle.
  uint64_t shared_shingle_pair_bound = 0;
};

// An edge as found: two blocks, in no particular order, and their similarity.
struct FoundEdge {
  uint32_t a = 0, b = 0;
  double similarity = 0;
};

using EdgeSink = std::function<void(std::span<const FoundEdge> edges)>;

// Passes every edge to `add_edges` once, some at a time:
// - blocks with identical comparison text (and at least one shingle) form a
//   group; every member other than its representative (the first in block
//   order by place, then the lowest index) gets an edge from it of 1.0;
// - every pair of blocks from different groups whose three-word shingle sets
//   have shared / union >= 3/4 gets an edge with that similarity. Identical
//   texts share their edges to others, so only each group's representative
//   is searched, and the edge is reported between representatives.
//
// The pairs are found by an exact similarity join: shingles ordered by
// rarity, only the first |s| - ceil(3|s|/4) + 1 shingles of a set indexed and
// probed (any qualifying pair shares one of them), sets visited by size so
// partners too small are dropped, and a positional bound before the exact
// count.
//
// The work is shared out among `threads` threads (0: one per processor);
// the edges are the same whatever their number.
void find_similarity_edges(const EligibleBlocks& eligible, const EdgeSink& add_edges,
                           SearchStats* stats = nullptr, unsigned threads = 0);

}  // namespace bv
