#include "detect/duplicate/similarity_edges.h"

#include <algorithm>
#include <span>

#include "detect/duplicate/block_order.h"
#include "detect/duplicate/huge_pages.h"
#include "detect/duplicate/id_table.h"
#include "detect/duplicate/invariant.h"

namespace bv {

EligibleBlocks eligible_blocks(const std::vector<const ProseBlock*>& handed) {
  EligibleBlocks out;
  for (const ProseBlock* b : handed)
    if (b->last_line > b->first_line && b->word_count() >= 8) out.blocks.push_back(b);
  out.order = block_order_ranks(out.blocks);
  return out;
}

namespace {

constexpr uint32_t NONE = UINT32_MAX;

// Identical comparison texts folded into one group each. Only blocks with at
// least three words (one shingle) take part.
struct Groups {
  std::vector<uint32_t> representative;  // per group: a block index
  std::vector<uint32_t> size;            // per group
  std::vector<uint32_t> group_of;        // per block, NONE without shingles
  uint64_t shingles = 0;                 // of the representatives, repeats counted
};

size_t word_count(std::string_view text) {
  size_t words = 0;
  for_each_word(text, [&](std::string_view) { ++words; });
  return words;
}

Groups group_identical(const EligibleBlocks& eligible) {
  const auto& blocks = eligible.blocks;
  const auto& order = eligible.order;
  Groups g;
  g.group_of.assign(blocks.size(), NONE);
  IdTable table(blocks.size());
  auto text = [&](uint32_t group) -> std::string_view {
    return blocks[g.representative[group]]->comparison_words;
  };
  for (uint32_t i = 0; i < blocks.size(); ++i) {
    std::string_view t = blocks[i]->comparison_words;
    size_t words = word_count(t);
    if (words < 3) continue;
    uint32_t next = static_cast<uint32_t>(g.representative.size());
    uint32_t id = table.intern(
        hash_bytes(t.data(), t.size()), next, [&](uint32_t k) { return text(k) == t; });
    if (id == next) {
      g.representative.push_back(i);
      g.size.push_back(0);
      g.shingles += words - 2;
    }
    g.group_of[i] = id;
    ++g.size[id];
    // First in block order by place; the text is the same. Ties keep the
    // lowest index, which came first.
    if (order[i] < order[g.representative[id]]) g.representative[id] = i;
  }
  return g;
}

// The distinct shingles of each text as dense ids, in one flat array.
struct ShingleSets {
  std::vector<uint64_t> begin;  // per set, plus the end
  std::vector<uint32_t> ids;
  uint32_t distinct = 0;
  std::span<uint32_t> operator[](size_t k) {
    return {ids.data() + begin[k], ids.data() + begin[k + 1]};
  }
  size_t size_of(size_t k) const { return begin[k + 1] - begin[k]; }
};

uint64_t triple_hash(uint32_t a, uint32_t b, uint32_t c) {
  return mix64((uint64_t(a) << 32 | b) ^ mix64(c + 0x9e3779b97f4a7c15ULL));
}

// `occurrences`: the number of three-word windows in all texts.
ShingleSets shingle_sets(const std::vector<std::string_view>& texts, uint64_t occurrences) {
  // Distinct words are copied once into a compact arena, so comparing a
  // word with its entry touches hot memory rather than some far-off block.
  std::string arena;
  std::vector<uint32_t> word_end;
  auto word = [&](uint32_t k) {
    uint32_t begin = k == 0 ? 0 : word_end[k - 1];
    return std::string_view(arena).substr(begin, word_end[k] - begin);
  };
  std::vector<uint32_t> keys;  // three word ids per shingle id
  // Most windows of prose are distinct shingles: size for that up front
  // rather than copying the big arrays as they grow.
  reserve_huge(keys, 3 * occurrences);
  IdTable word_table(1 << 16), shingle_table(occurrences / 2);
  ShingleSets sets;
  reserve_huge(sets.ids, occurrences);
  sets.begin.reserve(texts.size() + 1);
  sets.begin.push_back(0);
  std::vector<uint32_t> ids_of_words;
  std::vector<uint64_t> hashes;
  for (std::string_view text : texts) {
    ids_of_words.clear();
    for_each_word(text, [&](std::string_view w) {
      uint32_t next = static_cast<uint32_t>(word_end.size());
      uint32_t id = word_table.intern(hash_bytes(w.data(), w.size()), next,
                                      [&](uint32_t k) { return word(k) == w; });
      if (id == next) {
        arena += w;
        word_end.push_back(static_cast<uint32_t>(arena.size()));
      }
      ids_of_words.push_back(id);
    });
    // The shingle table is large: start loading every slot of this block
    // before probing the first, so the misses overlap.
    hashes.clear();
    for (size_t k = 0; k + 2 < ids_of_words.size(); ++k) {
      hashes.push_back(triple_hash(ids_of_words[k], ids_of_words[k + 1], ids_of_words[k + 2]));
      shingle_table.prefetch(hashes.back());
    }
    size_t start = sets.ids.size();
    for (size_t k = 0; k < hashes.size(); ++k) {
      uint32_t a = ids_of_words[k], b = ids_of_words[k + 1], c = ids_of_words[k + 2];
      uint32_t next = static_cast<uint32_t>(keys.size() / 3);
      uint32_t id = shingle_table.intern(hashes[k], next, [&](uint32_t s) {
        return keys[3 * s] == a && keys[3 * s + 1] == b && keys[3 * s + 2] == c;
      });
      if (id == next) keys.insert(keys.end(), {a, b, c});
      sets.ids.push_back(id);
    }
    auto first = sets.ids.begin() + static_cast<ptrdiff_t>(start);
    std::sort(first, sets.ids.end());
    sets.ids.erase(std::unique(first, sets.ids.end()), sets.ids.end());
    sets.begin.push_back(sets.ids.size());
  }
  sets.distinct = static_cast<uint32_t>(keys.size() / 3);
  return sets;
}

// Replaces every shingle id by its rank in the order of rarity (how many
// sets hold it, then id) and re-sorts each set. Returns how many of the
// lowest ranks belong to shingles held by one set only.
uint32_t rank_by_rarity(ShingleSets& sets, const std::vector<uint32_t>& weight,
                        SearchStats* stats) {
  if (sets.distinct == 0) return 0;
  std::vector<uint32_t> held(sets.distinct, 0);
  for (uint32_t id : sets.ids) ++held[id];
  if (stats) {
    // The same count over all eligible blocks, identical texts included.
    std::vector<uint64_t> blocks(sets.distinct, 0);
    for (size_t k = 0; k + 1 < sets.begin.size(); ++k)
      for (uint32_t id : sets[k]) blocks[id] += weight[k];
    for (uint64_t n : blocks) stats->shared_shingle_pair_bound += n * (n - 1) / 2;
  }
  uint32_t most = 0;
  for (uint32_t n : held) most = std::max(most, n);
  std::vector<uint32_t> start(size_t(most) + 2, 0);
  for (uint32_t n : held) ++start[n + 1];
  for (size_t n = 1; n < start.size(); ++n) start[n] += start[n - 1];
  uint32_t unique = start[2];  // ranks of shingles held once
  std::vector<uint32_t>& rank = held;  // reused in place: held[id] is read first
  for (uint32_t id = 0; id < sets.distinct; ++id) rank[id] = start[held[id]]++;
  for (uint32_t& id : sets.ids) {
    if (id >= rank.size()) invariant_broken("no entry found for key");
    id = rank[id];
  }
  for (size_t k = 0; k + 1 < sets.begin.size(); ++k) std::ranges::sort(sets[k]);
  return unique;
}

// Shared elements of two ascending sets.
uint32_t overlap(std::span<const uint32_t> a, std::span<const uint32_t> b) {
  uint32_t shared = 0;
  size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    if (a[i] < b[j]) ++i;
    else if (b[j] < a[i]) ++j;
    else { ++shared; ++i; ++j; }
  }
  return shared;
}

// How many of the first rarest shingles of a set of n must be indexed so
// that any set with similarity >= 3/4 shares one of them: n - ceil(3n/4) + 1.
size_t prefix_length(size_t n) { return n - (3 * n + 3) / 4 + 1; }

struct Posting {
  uint32_t set;
  uint32_t position;
};

// Every pair of sets with shared / union >= 3/4, each reported once.
template <class Found>
void similarity_join(ShingleSets& sets, uint32_t unique_ranks, SearchStats* stats, Found&& found) {
  size_t count = sets.begin.size() - 1;
  // Visit sets by size, so that every set probes the ones indexed before it
  // with a size no greater than its own.
  std::vector<uint32_t> by_size(count);
  {
    size_t largest = 0;
    for (size_t k = 0; k < count; ++k) largest = std::max(largest, sets.size_of(k));
    std::vector<uint32_t> start(largest + 2, 0);
    for (size_t k = 0; k < count; ++k) ++start[sets.size_of(k) + 1];
    for (size_t n = 1; n < start.size(); ++n) start[n] += start[n - 1];
    for (uint32_t k = 0; k < count; ++k) by_size[start[sets.size_of(k)]++] = k;
  }
  // Posting lists of the shared shingles (ranks from unique_ranks up), laid
  // out in one array; a shingle held by one set links nothing.
  size_t tokens = sets.distinct - unique_ranks;
  std::vector<uint32_t> list_begin(tokens + 1, 0);
  for (size_t k = 0; k < count; ++k) {
    auto s = sets[k];
    for (size_t i = 0, p = prefix_length(s.size()); i < p; ++i)
      if (s[i] >= unique_ranks) ++list_begin[s[i] - unique_ranks + 1];
  }
  for (size_t t = 1; t <= tokens; ++t) list_begin[t] += list_begin[t - 1];
  std::vector<Posting> postings;
  reserve_huge(postings, list_begin[tokens]);
  postings.resize(list_begin[tokens]);
  std::vector<uint32_t> live(list_begin.begin(), list_begin.end() - 1);  // first useful posting
  std::vector<uint32_t> fill = live;                                      // end of each list

  constexpr uint32_t PRUNED = UINT32_MAX;
  std::vector<uint32_t> matches(count, 0);
  std::vector<uint32_t> touched;
  for (uint32_t x : by_size) {
    auto sx = sets[x];
    size_t nx = sx.size(), px = prefix_length(nx);
    for (size_t i = 0; i < px; ++i) {
      if (sx[i] < unique_ranks) continue;
      size_t t = sx[i] - unique_ranks;
      // Sets arrive by size, so one too small for this set is too small
      // for every later one: 4|y| < 3|x| means similarity < 3/4.
      while (live[t] < fill[t] && 4 * sets.size_of(postings[live[t]].set) < 3 * nx) ++live[t];
      for (uint32_t e = live[t]; e < fill[t]; ++e) {
        auto [y, j] = postings[e];
        uint32_t& m = matches[y];
        if (m == PRUNED) continue;
        if (m == 0) touched.push_back(y);
        size_t ny = sets.size_of(y);
        // Shingles are in one global order, so whatever else x and y share
        // lies after position i in x and j in y.
        size_t needed = (3 * (nx + ny) + 6) / 7;
        if (m + std::min(nx - i, ny - j) >= needed) ++m;
        else m = PRUNED;
      }
    }
    for (uint32_t y : touched) {
      if (matches[y] != PRUNED) {
        auto sy = sets[y];
        uint64_t shared = overlap(sx, sy), joined = nx + sy.size() - shared;
        if (stats) ++stats->similarity_computations;
        if (4 * shared >= 3 * joined) found(x, y, shared, joined);
      }
      matches[y] = 0;
    }
    touched.clear();
    for (size_t i = 0; i < px; ++i)
      if (sx[i] >= unique_ranks) {
        size_t t = sx[i] - unique_ranks;
        postings[fill[t]++] = {x, static_cast<uint32_t>(i)};
      }
  }
}

}  // namespace

void find_similarity_edges(const EligibleBlocks& eligible, const EdgeSink& add_edge,
                           SearchStats* stats) {
  Groups groups = group_identical(eligible);
  for (uint32_t i = 0; i < eligible.blocks.size(); ++i) {
    uint32_t g = groups.group_of[i];
    if (g != NONE && groups.representative[g] != i) add_edge(groups.representative[g], i, 1.0);
  }

  // A member of a group has the same shingles as its representative, so its
  // edge to any other block has the same similarity, and the representative
  // comes first among the group in block order. Of all those equal edges the
  // representative's is therefore the weakest one, and the only one that
  // can decide a component's weakest edge; the others would add nothing.
  std::vector<std::string_view> texts;
  texts.reserve(groups.representative.size());
  for (uint32_t r : groups.representative) texts.push_back(eligible.blocks[r]->comparison_words);
  ShingleSets sets = shingle_sets(texts, groups.shingles);
  if (stats) {
    stats->eligible += eligible.blocks.size();
    stats->units += texts.size();
  }
  std::vector<std::string_view>().swap(texts);
  uint32_t unique = rank_by_rarity(sets, groups.size, stats);
  similarity_join(sets, unique, stats, [&](uint32_t x, uint32_t y, uint64_t shared, uint64_t joined) {
    if (stats) ++stats->edges;
    add_edge(groups.representative[x], groups.representative[y],
             static_cast<double>(shared) / static_cast<double>(joined));
  });
}

}  // namespace bv
