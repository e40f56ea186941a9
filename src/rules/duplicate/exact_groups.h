// Blocks with identical comparison text, folded into one group each.
#pragma once

#include <cstdint>
#include <vector>

#include "rules/duplicate/vocabulary.h"

namespace bv {

inline constexpr uint32_t kNoGroup = UINT32_MAX;

// Only blocks with at least three comparison words (one shingle) take part.
struct ExactGroups {
  std::vector<uint32_t> representative;  // per group: its block first in block order
  std::vector<uint32_t> size;            // per group
  std::vector<uint32_t> windows_of;      // per group: three-word windows of its text
  std::vector<uint32_t> group_of;        // per block, kNoGroup without shingles
};

// Groups in order of first appearance. A representative is the member first
// in block order by place (the text being the same), the lowest index among
// members at one place. Texts are measured on the current executor's
// threads, with the same groups whatever their number.
ExactGroups group_identical(const EligibleBlocks& eligible);

}  // namespace bv
