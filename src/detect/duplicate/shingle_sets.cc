#include "detect/duplicate/shingle_sets.h"

#include <algorithm>
#include <bit>
#include <memory>

#include "detect/duplicate/invariant.h"
#include "detect/duplicate/triple_table.h"
#include "detect/duplicate/word_ids.h"

namespace bv {

namespace {

// Every text as word ids, one flat array: the shingles are formed from
// these several times over, and interning a word costs far more than
// reading its id back.
struct WordRuns {
  std::vector<uint32_t> words;
  std::vector<uint64_t> begin;  // per text, plus the end
};

WordRuns word_runs(const std::vector<std::string_view>& texts, uint64_t windows) {
  WordIds interned;
  WordRuns runs;
  // Each text of shingles has two words more than windows.
  runs.words.reserve(windows + 2 * texts.size());
  runs.begin.reserve(texts.size() + 1);
  runs.begin.push_back(0);
  for (std::string_view text : texts) {
    for_each_word(text, [&](std::string_view w) {
      runs.words.push_back(interned.intern(text, size_t(w.data() - text.data()), w.size()));
    });
    runs.begin.push_back(runs.words.size());
  }
  return runs;
}

// Calls f(set, triple, hash) for each three-word window of every run whose
// hash `wanted(set, hash)` accepts, in order. The table slot of each wanted window is
// prefetched, and the window handled only some wanted windows later, so
// that the misses overlap.
template <class Wanted, class F>
void for_each_window(const WordRuns& runs, const TripleTable& table, Wanted&& wanted, F&& f) {
  using Triple = TripleTable::Triple;
  struct Pending {
    uint32_t set;
    Triple t;
    uint64_t hash;
  };
  constexpr size_t kAhead = 16;  // a power of two
  Pending pending[kAhead];
  size_t added = 0, done = 0;
  const uint32_t* w = runs.words.data();
  for (uint32_t set = 0; set + 1 < runs.begin.size(); ++set) {
    const uint64_t from = runs.begin[set], to = runs.begin[set + 1];
    for (uint64_t k = from; k + 2 < to; ++k) {
      const Triple t{w[k], w[k + 1], w[k + 2]};
      const uint64_t hash = TripleTable::hash(t);
      if (!wanted(set, hash)) continue;
      table.prefetch(hash);
      if (added - done == kAhead) {
        const Pending& p = pending[done++ % kAhead];
        f(p.set, p.t, p.hash);
      }
      pending[added++ % kAhead] = {set, t, hash};
    }
  }
  while (done < added) {
    const Pending& p = pending[done++ % kAhead];
    f(p.set, p.t, p.hash);
  }
}

// Which of `parts` slices of the hash space a hash is in. It reads the low
// half of the hash, independent of the high half that places it in a table.
uint32_t slice_of(uint64_t hash, uint32_t parts) {
  return static_cast<uint32_t>((uint64_t(static_cast<uint32_t>(hash)) * parts) >> 32);
}

}  // namespace

ShingleSets shingle_sets(const std::vector<std::string_view>& texts, uint64_t windows,
                         size_t table_bytes) {
  const WordRuns runs = word_runs(texts, windows);
  using Triple = TripleTable::Triple;

  // Count how many sets hold each shingle, one slice of the hash space at a
  // time so that the table stays small; a shingle held by two or more sets
  // gets an id. Most windows of prose are shingles no other text has, so
  // the table of shared ones is far smaller than the counting one.
  constexpr size_t kSlotBytes = 20;
  const size_t slots_wanted = windows + windows / 4 + 16;
  const uint32_t parts = static_cast<uint32_t>(
      std::max<size_t>(1, (slots_wanted * kSlotBytes + table_bytes - 1) / table_bytes));
  const size_t slots_per_part = slots_wanted / parts + slots_wanted / parts / 8 + 16;
  std::vector<Triple> shared_found;
  // Shingles of one set only, which it holds more than once: they go in the
  // table too, so that the set counts each once.
  std::vector<Triple> repeated_alone;
  uint32_t distinct = 0;
  for (uint32_t part = 0; part < parts; ++part) {
    TripleTable counts(slots_per_part);
    for_each_window(
        runs, counts,
        [&](uint32_t, uint64_t hash) { return parts == 1 || slice_of(hash, parts) == part; },
        [&](uint32_t set, Triple t, uint64_t hash) { counts.count(t, hash, set); });
    counts.for_each([&](Triple t, uint32_t value) {
      const uint32_t sets = value & ~TripleTable::kRepeated;
      if (sets >= 2) shared_found.push_back(t);
      else if (value & TripleTable::kRepeated) repeated_alone.push_back(t);
    });
  }
  // Half empty at most, as most lookups below miss and a miss probes up to
  // an empty slot.
  constexpr uint32_t kAlone = TripleTable::kSeen - 1;
  const size_t held = shared_found.size() + repeated_alone.size();
  TripleTable shared(2 * held + held / 2 + 16);
  // Most windows are of shingles that no other text holds, and most of
  // those are told apart by a bitmap small enough to stay in cache, eight
  // bits for each shingle held, before their lookup misses in the table.
  const uint64_t filter_bits = std::bit_ceil(std::max<uint64_t>(64, 8 * held));
  const int filter_shift = 64 - std::countr_zero(filter_bits);
  std::vector<uint64_t> filter(filter_bits / 64, 0);
  // The middle bits of the hash: neither its top bits, which place it in
  // the table, nor its low half, which chose its slice.
  auto filter_bit = [&](uint64_t hash) { return (hash * 0xd6e8feb86659fd93ULL) >> filter_shift; };
  for (const std::vector<Triple>* list : {&shared_found, &repeated_alone})
    for (Triple t : *list) {
      const uint64_t bit = filter_bit(TripleTable::hash(t));
      filter[bit / 64] |= uint64_t(1) << (bit % 64);
    }
  for (Triple t : shared_found) shared.insert(t, TripleTable::hash(t), ++distinct);
  for (Triple t : repeated_alone) shared.insert(t, TripleTable::hash(t), kAlone);
  std::vector<Triple>().swap(shared_found);
  std::vector<Triple>().swap(repeated_alone);

  ShingleSets sets;
  sets.distinct = distinct;
  sets.alone.assign(texts.size(), 0);
  sets.begin.reserve(texts.size() + 1);
  sets.begin.push_back(0);
  uint32_t current = 0;
  auto close_sets_up_to = [&](uint32_t set) {
    for (; current < set; ++current) sets.begin.push_back(sets.ids.size());
  };
  for_each_window(
      runs, shared,
      [&](uint32_t set, uint64_t hash) {
        const uint64_t bit = filter_bit(hash);
        if (filter[bit / 64] >> (bit % 64) & 1) return true;
        ++sets.alone[set];  // not held by any other set
        return false;
      },
      [&](uint32_t set, Triple t, uint64_t hash) {
    close_sets_up_to(set);
    const uint32_t value = shared.find(t, hash, set);
    if (value == 0 || value == kAlone) ++sets.alone[set];
    else if (value != TripleTable::kSeen) sets.ids.push_back(value - 1);
  });
  close_sets_up_to(static_cast<uint32_t>(texts.size()));
  sets.ids.shrink_to_fit();
  return sets;
}

void rank_by_rarity(ShingleSets& sets, const std::vector<uint32_t>& weight, SearchStats* stats) {
  std::vector<uint32_t> held(sets.distinct, 0);
  for (uint32_t id : sets.ids) {
    if (id >= sets.distinct) invariant_broken("no entry found for key");
    ++held[id];
  }
  if (stats) {
    // The same count over all eligible blocks, identical texts included: a
    // shingle no other text holds is still held by every copy of its text.
    std::vector<uint64_t> blocks(sets.distinct, 0);
    for (size_t k = 0; k < sets.count(); ++k) {
      for (uint32_t id : sets[k]) blocks[id] += weight[k];
      const uint64_t n = weight[k];
      stats->shared_shingle_pair_bound += sets.alone[k] * (n * (n - 1) / 2);
    }
    for (uint64_t n : blocks) stats->shared_shingle_pair_bound += n * (n - 1) / 2;
  }
  if (sets.distinct == 0) return;
  uint32_t most = 0;
  for (uint32_t n : held) most = std::max(most, n);
  std::vector<uint32_t> start(size_t(most) + 2, 0);
  for (uint32_t n : held) ++start[n + 1];
  for (size_t n = 1; n < start.size(); ++n) start[n] += start[n - 1];
  // Arrays below are written in full before they are read: none is
  // cleared first.
  auto rank = std::make_unique_for_overwrite<uint32_t[]>(sets.distinct);
  for (uint32_t id = 0; id < sets.distinct; ++id) rank[id] = start[held[id]]++;

  // The sets are rewritten in rank order without sorting them: the sets
  // holding each shingle are listed under its rank, and walking the ranks
  // in order appends each one to its sets.
  auto listed_end = std::make_unique_for_overwrite<uint64_t[]>(size_t(sets.distinct) + 1);
  listed_end[0] = 0;
  for (uint32_t id = 0; id < sets.distinct; ++id) listed_end[rank[id] + 1] = held[id];
  for (size_t r = 1; r <= sets.distinct; ++r) listed_end[r] += listed_end[r - 1];
  auto holders = std::make_unique_for_overwrite<uint32_t[]>(sets.ids.size());
  for (uint32_t k = 0; k < sets.count(); ++k)
    for (uint32_t id : sets[k]) holders[listed_end[rank[id]]++] = k;
  std::vector<uint64_t> fill(sets.begin.begin(), sets.begin.end() - 1);  // per set
  size_t p = 0;
  for (uint32_t r = 0; r < sets.distinct; ++r)
    for (; p < listed_end[r]; ++p) sets.ids[fill[holders[p]]++] = r;
}

}  // namespace bv
