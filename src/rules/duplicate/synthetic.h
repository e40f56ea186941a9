// Synthetic prose for measuring the duplicate rule: many files of multi-line
// comment blocks and docstrings whose words follow a Zipf distribution, with
// a controlled share of exact and near copies.
#pragma once

#include <cstdint>
#include <vector>

#include "extract/prose.h"

namespace bv {

struct SyntheticShape {
  size_t blocks = 10'000;  // all eligible: two lines or more, eight words or more
  size_t blocks_per_file = 25;
  size_t vocabulary = 60'000;
  double zipf_exponent = 1.0;
  size_t mean_words = 28;      // words per block: 8 plus a geometric tail
  double exact_copies = 0.04;  // share of blocks copied verbatim from another
  double near_copies = 0.04;   // share copied with about one word in twelve changed
  uint64_t seed = 1;
};

// Blocks in file order, whose paths and comparison words are kept in `text`;
// their normalised words are their comparison words.
std::vector<ProseBlock> synthetic_blocks(const SyntheticShape& shape, TextArena& text);

}  // namespace bv
