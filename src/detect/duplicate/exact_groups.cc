/*
 * Groups eligible blocks whose comparison words are identical, interning each text by its hash so
 * that equal texts share one dense group id. Each group keeps a size, the block that comes first
 * in block order and the text's window count.
 */
#include "detect/duplicate/exact_groups.h"

#include <cstdint>

#include "detect/duplicate/id_table.h"
#include "extract/words.h"

namespace bv {

ExactGroups group_identical(const EligibleBlocks& eligible) {
  const auto& blocks = eligible.blocks;
  const auto& order = eligible.order;
  ExactGroups g;
  g.group_of.assign(blocks.size(), kNoGroup);
  IdTable table(blocks.size());
  auto text = [&](uint32_t group) -> std::string_view {
    return blocks[g.representative[group]]->comparison_words;
  };
  for (uint32_t i = 0; i < blocks.size(); ++i) {
    std::string_view t = blocks[i]->comparison_words;
    const uint64_t words = count_normalised_words(t);
    // Blocks under three words have no three-word window: they stay kNoGroup and add nothing.
    if (words < 3) continue;
    uint32_t next = static_cast<uint32_t>(g.representative.size());
    uint32_t id = table.intern(hash_bytes(t.data(), t.size()), next,
                               [&](uint32_t k) { return text(k) == t; });
    if (id == next) {
      g.representative.push_back(i);
      g.size.push_back(0);
      // A text of n words has n - 2 three-word windows, counted once per group: five words give 3.
      g.windows += words - 2;
    }
    g.group_of[i] = id;
    ++g.size[id];
    // Ties keep the lowest index, which came first.
    if (order[i] < order[g.representative[id]]) g.representative[id] = i;
  }
  return g;
}

}  // namespace bv
