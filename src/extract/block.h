// Measuring the prose of one block: its word count and comparison words.
#pragma once

#include <string>
#include <string_view>

#include "common/types.h"
#include "extract/prose.h"
#include "extract/text_arena.h"

namespace bv {

// Storage reused from block to block.
struct BlockScratch {
  std::string cleaned;
  std::string words;
};

// Measures `block`, whose text is `range` of `text` and whose lines, kind
// and marker are set: sets its word count and then, when `wanted` accepts the
// block so counted, its comparison words, kept in `arena`.
void measure_block(ProseBlock& block, std::string_view text, TextRange range,
                   const ComparisonWanted& wanted, TextArena& arena, BlockScratch& scratch);

}  // namespace bv
