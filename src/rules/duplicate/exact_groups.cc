#include "rules/duplicate/exact_groups.h"

#include <cstdint>

#include "common/hash_seed.h"
#include "common/huge_pages.h"
#include "common/parallel.h"
#include "extract/words.h"
#include "rules/duplicate/id_table.h"

namespace bv {

ExactGroups group_identical(const EligibleBlocks& eligible) {
  const auto& blocks = eligible.blocks;
  const auto& order = eligible.order;
  // Every text's words counted and hashed first, by ranges on threads of
  // their own; a text of fewer than three words has no hash.
  struct Measured {
    uint64_t words;
    uint64_t hash;
  };
  std::vector<Measured> measured = huge_vector<Measured>(blocks.size());
  // Keyed, so that no choice of texts crowds the table below.
  const uint64_t seed = hash_seed();
  constexpr uint64_t kBlocksPerThread = 4096;
  const size_t ranges = ranges_for(blocks.size(), kBlocksPerThread);
  parallel_for(ranges, [&](size_t r) {
    for (size_t i = blocks.size() * r / ranges, end = blocks.size() * (r + 1) / ranges; i < end;
         ++i) {
      const std::string_view t = blocks[i]->comparison_words;
      const uint64_t words = count_normalised_words(t);
      measured[i] = {words, words < 3 ? 0 : hash_bytes(t.data(), t.size(), seed)};
    }
  });

  ExactGroups g;
  g.group_of = huge_vector<uint32_t>(blocks.size(), kNoGroup);
  IdTable table(blocks.size());
  auto text = [&](uint32_t group) -> std::string_view {
    return blocks[g.representative[group]]->comparison_words;
  };
  constexpr size_t kAhead = 8;
  for (uint32_t i = 0; i < blocks.size(); ++i) {
    if (i + kAhead < blocks.size()) table.prefetch(measured[i + kAhead].hash);
    const uint64_t words = measured[i].words;
    if (words < 3) continue;
    std::string_view t = blocks[i]->comparison_words;
    uint32_t next = static_cast<uint32_t>(g.representative.size());
    uint32_t id = table.intern(measured[i].hash, next, [&](uint32_t k) { return text(k) == t; });
    if (id == next) {
      g.representative.push_back(i);
      g.size.push_back(0);
      g.windows_of.push_back(static_cast<uint32_t>(words - 2));
    }
    g.group_of[i] = id;
    ++g.size[id];
    // Ties keep the lowest index, which came first.
    if (order[i] < order[g.representative[id]]) g.representative[id] = i;
  }
  return g;
}

}  // namespace bv
