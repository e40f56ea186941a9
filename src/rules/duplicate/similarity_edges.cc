#include "rules/duplicate/similarity_edges.h"

#include "common/huge_pages.h"
#include "rules/duplicate/block_order.h"
#include "rules/duplicate/exact_groups.h"
#include "rules/duplicate/partner_filter.h"
#include "rules/duplicate/shingle_sets.h"
#include "rules/duplicate/similarity_join.h"

namespace bv {

EligibleBlocks eligible_blocks(const std::vector<const ProseBlock*>& handed) {
  EligibleBlocks out;
  reserve_huge(out.blocks, handed.size());
  for (const ProseBlock* b : handed)
    if (is_duplicate_candidate(*b)) out.blocks.push_back(b);
  out.order = block_order_ranks(out.blocks);
  return out;
}

void find_similarity_edges(const EligibleBlocks& eligible, const EdgeSink& add_edges,
                           SearchStats* stats) {
  ExactGroups groups = group_identical(eligible);
  std::vector<FoundEdge> edges;
  constexpr size_t kBatch = 4096;
  for (uint32_t i = 0; i < eligible.blocks.size(); ++i) {
    uint32_t g = groups.group_of[i];
    if (g != kNoGroup && groups.representative[g] != i) {
      edges.push_back({groups.representative[g], i, 1.0});
      if (edges.size() == kBatch) {
        add_edges(edges);
        edges.clear();
      }
    }
  }
  if (!edges.empty()) add_edges(edges);

  // A member of a group has the same shingles as its representative, so its
  // edge to any other block has the same similarity, and the representative
  // comes first among the group in block order. Of all those equal edges the
  // representative's is therefore the weakest one, and the only one that
  // can decide a component's weakest edge; the others would add nothing.
  std::vector<std::string_view> texts;
  reserve_huge(texts, groups.representative.size());
  for (uint32_t r : groups.representative) texts.push_back(eligible.blocks[r]->comparison_words);
  if (stats) {
    stats->eligible += eligible.blocks.size();
    stats->units += texts.size();
  }
  // Only the texts that may have a partner are shingled; the rest can have
  // no similarity edge.
  const PossiblePartners partners = texts_with_possible_partners(texts, groups.windows_of);
  if (stats) stats->shingled += partners.texts.size();
  std::vector<uint32_t> representative, weight;
  reserve_huge(representative, partners.texts.size());
  reserve_huge(weight, partners.texts.size());
  for (size_t k = 0; k < partners.texts.size(); ++k) {
    const uint32_t group = partners.texts[k];
    texts[k] = texts[group];
    representative.push_back(groups.representative[group]);
    weight.push_back(groups.size[group]);
  }
  texts.resize(partners.texts.size());
  ShingleSets sets = shingle_sets(texts, partners.windows, kCountingTableBytes);
  std::vector<std::string_view>().swap(texts);
  rank_by_rarity(sets, weight, stats);
  similarity_join(sets, stats, [&](uint32_t x, std::span<const JoinMatch> matches) {
    if (stats) stats->edges += matches.size();
    edges.clear();
    for (const JoinMatch& m : matches)
      edges.push_back({representative[x], representative[m.y],
                       static_cast<double>(m.shared) / static_cast<double>(m.joined)});
    add_edges(edges);
  });
}

}  // namespace bv
