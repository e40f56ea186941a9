#include "detect/duplicate/shingle_sets.h"

#include <algorithm>
#include <bit>
#include <memory>
#include <utility>

#include "detect/duplicate/invariant.h"
#include "detect/duplicate/parallel.h"
#include "detect/duplicate/triple_table.h"
#include "detect/duplicate/word_ids.h"

namespace bv {

namespace {

using Triple = TripleTable::Triple;

// Every text as word ids, one flat array: the shingles are formed from
// these several times over, and interning a word costs far more than
// reading its id back.
struct WordRuns {
  std::vector<uint32_t> words;
  std::vector<uint64_t> begin;  // per text, plus the end
};

// Less text than this is not worth another thread.
constexpr size_t kBytesPerThread = size_t(1) << 20;
constexpr uint64_t kWindowsPerThread = uint64_t(1) << 17;

// How many ranges to split work of `total` units into: one per processor
// with `threads` 0, as long as each has `per` units or so; otherwise
// `threads`, however little work there is.
size_t ranges_for(uint64_t total, uint64_t per, unsigned threads) {
  if (threads != 0) return threads;
  return size_t(std::clamp<uint64_t>(total / per, 1, thread_count(0)));
}

// Each range of texts is interned by a thread in a table of its own; the
// tables are then added one by one to the first, which gives every word
// the id it would get interning all texts in order, and each range's ids
// are rewritten to those.
WordRuns word_runs(const std::vector<std::string_view>& texts, uint64_t windows,
                   unsigned threads) {
  uint64_t bytes = 0;
  for (std::string_view t : texts) bytes += t.size();
  const size_t ranges = ranges_for(bytes, kBytesPerThread, threads);
  const std::vector<size_t> bounds =
      balanced_ranges(texts.size(), ranges, [&](size_t k) { return texts[k].size() + 1; });
  std::vector<WordIds> ids(ranges);
  std::vector<std::vector<uint32_t>> local(ranges);
  WordRuns runs;
  runs.begin.resize(texts.size() + 1);
  runs.begin[0] = 0;
  // Each text of shingles has two words more than windows. The first range
  // writes where the whole array will be.
  runs.words.reserve(windows + 2 * texts.size());
  parallel_for(threads, ranges, [&](size_t r) {
    std::vector<uint32_t>& words = r == 0 ? runs.words : local[r];
    for (size_t k = bounds[r]; k < bounds[r + 1]; ++k) {
      const std::string_view text = texts[k];
      for_each_word(text, [&](std::string_view w) {
        words.push_back(ids[r].intern(text, size_t(w.data() - text.data()), w.size()));
      });
      runs.begin[k + 1] = words.size();  // within the range, for now
    }
  });
  if (ranges == 1) return runs;
  std::vector<std::vector<uint32_t>> to_first(ranges);
  std::vector<uint64_t> offset(ranges + 1, 0);
  offset[1] = runs.words.size();
  for (size_t r = 1; r < ranges; ++r) {
    to_first[r] = ids[0].add(ids[r]);
    offset[r + 1] = offset[r] + local[r].size();
  }
  runs.words.resize(offset[ranges]);
  parallel_for(threads, ranges - 1, [&](size_t task) {
    const size_t r = task + 1;
    uint32_t* out = runs.words.data() + offset[r];
    for (uint32_t id : local[r]) *out++ = to_first[r][id];
    std::vector<uint32_t>().swap(local[r]);
    for (size_t k = bounds[r]; k < bounds[r + 1]; ++k) runs.begin[k + 1] += offset[r];
  });
  return runs;
}

// Calls f(set, triple, hash) for each three-word window of runs [from, to)
// whose hash `wanted(set, hash)` accepts, in order. The table slot of each
// wanted window is prefetched, and the window handled only some wanted
// windows later, so that the misses overlap.
template <class Wanted, class F>
void for_each_window(const WordRuns& runs, size_t from, size_t to, const TripleTable& table,
                     Wanted&& wanted, F&& f) {
  struct Pending {
    uint32_t set;
    Triple t;
    uint64_t hash;
  };
  constexpr size_t kAhead = 16;  // a power of two
  Pending pending[kAhead];
  size_t added = 0, done = 0;
  const uint32_t* w = runs.words.data();
  for (uint32_t set = static_cast<uint32_t>(from); set < to; ++set) {
    const uint64_t first = runs.begin[set], end = runs.begin[set + 1];
    for (uint64_t k = first; k + 2 < end; ++k) {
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

// The values triples are looked up by: 0 for one that a single set holds
// once (absent from the table), id + 1 for a shared one (1 .. distinct),
// kOnce for one that a single set holds once when it is in the table, and
// repeated_value(j) for the j-th one that a single set holds more than
// once, which the set must count once.
constexpr uint32_t kOnce = UINT32_MAX;
constexpr uint32_t repeated_value(uint32_t j) { return UINT32_MAX - 1 - j; }

// The middle bits of the hash: neither its top bits, which place it in a
// table, nor its low half, which chose its slice.
uint64_t filter_bit(uint64_t hash, int shift) { return (hash * 0xd6e8feb86659fd93ULL) >> shift; }

// The shingles counted in one slice of the hash space, in slot order.
struct SliceCount {
  std::vector<Triple> shared;    // held by two sets or more
  std::vector<Triple> repeated;  // held by one set more than once
};

}  // namespace

ShingleSets shingle_sets(const std::vector<std::string_view>& texts, uint64_t windows,
                         size_t table_bytes, unsigned threads) {
  if (texts.size() >= TripleTable::kMostSets) invariant_broken("too many texts to count");
  WordRuns runs = word_runs(texts, windows, threads);

  // Count how many sets hold each shingle, one slice of the hash space at a
  // time so that each table stays small; threads count slices of their own.
  // How many slices there are depends on the windows alone, so every id is
  // the same however many threads count them.
  const size_t slots_wanted = windows + windows / 4 + 16;
  uint32_t parts = static_cast<uint32_t>(std::max<size_t>(
      1, (slots_wanted * TripleTable::kSlotBytes + table_bytes - 1) / table_bytes));
  // A number of slices that two or four threads share alike.
  if (parts > 1) parts = (parts + 3) / 4 * 4;
  const size_t slots_per_part = slots_wanted / parts + slots_wanted / parts / 8 + 16;

  ShingleSets sets;
  sets.alone.assign(texts.size(), 0);
  // The table the windows are looked up in: with one slice, the counting
  // table itself, whose values become those looked up; otherwise one of
  // the shingles held by two sets or more or repeated in one.
  const bool one_slice = parts == 1;
  TripleTable table(one_slice ? slots_per_part : 16);
  std::vector<uint64_t> filter;
  int filter_shift = 0;
  uint32_t repeated = 0;
  if (parts == 1) {
    for_each_window(
        runs, 0, texts.size(), table, [](uint32_t, uint64_t) { return true; },
        [&](uint32_t set, Triple t, uint64_t hash) { table.count(t, hash, set); });
    table.for_each([&](Triple, uint32_t& value) {
      if (value == TripleTable::kShared) value = ++sets.distinct;
      else if (value & TripleTable::kRepeated) value = repeated_value(repeated++);
      else value = kOnce;
    });
  } else {
    std::vector<SliceCount> slices(parts);
    const size_t counters = std::min<size_t>(thread_count(threads), parts);
    parallel_for(threads, counters, [&](size_t counter) {
      TripleTable counts(slots_per_part);
      for (uint32_t part = static_cast<uint32_t>(counter); part < parts;
           part += static_cast<uint32_t>(counters)) {
        // A table that grew would place triples differently: each slice
        // starts with one of the same size.
        if (part != counter) {
          if (counts.slots() == slots_per_part) counts.clear();
          else counts = TripleTable(slots_per_part);
        }
        for_each_window(
            runs, 0, texts.size(), counts,
            [&](uint32_t, uint64_t hash) { return slice_of(hash, parts) == part; },
            [&](uint32_t set, Triple t, uint64_t hash) { counts.count(t, hash, set); });
        counts.for_each([&](Triple t, uint32_t& value) {
          if (value == TripleTable::kShared) slices[part].shared.push_back(t);
          else if (value & TripleTable::kRepeated) slices[part].repeated.push_back(t);
        });
      }
    });
    size_t held = 0;
    for (const SliceCount& slice : slices) held += slice.shared.size() + slice.repeated.size();
    // Half empty at most, as most lookups below miss and a miss probes up
    // to an empty slot.
    table = TripleTable(2 * held + held / 2 + 16);
    // Most windows are of shingles that no other text holds, and most of
    // those are told apart by a bitmap small enough to stay in cache, eight
    // bits for each shingle held, before their lookup misses in the table.
    const uint64_t filter_bits = std::bit_ceil(std::max<uint64_t>(64, 8 * held));
    filter_shift = 64 - std::countr_zero(filter_bits);
    filter.assign(filter_bits / 64, 0);
    for (SliceCount& slice : slices) {
      for (Triple t : slice.shared) {
        const uint64_t hash = TripleTable::hash(t);
        const uint64_t bit = filter_bit(hash, filter_shift);
        filter[bit / 64] |= uint64_t(1) << (bit % 64);
        table.insert(t, hash, ++sets.distinct);
      }
      std::vector<Triple>().swap(slice.shared);
    }
    for (SliceCount& slice : slices) {
      for (Triple t : slice.repeated) {
        const uint64_t hash = TripleTable::hash(t);
        const uint64_t bit = filter_bit(hash, filter_shift);
        filter[bit / 64] |= uint64_t(1) << (bit % 64);
        table.insert(t, hash, repeated_value(repeated++));
      }
      std::vector<Triple>().swap(slice.repeated);
    }
  }
  if (uint64_t(sets.distinct) + repeated >= UINT32_MAX - 1)
    invariant_broken("too many distinct shingles for 32-bit ids");

  // Each thread looks up the windows of a range of sets, keeping the ids of
  // each set's shared shingles once each, and the ranges are joined in order.
  const size_t ranges = ranges_for(windows, kWindowsPerThread, threads);
  const std::vector<size_t> bounds = balanced_ranges(
      texts.size(), ranges, [&](size_t k) { return runs.begin[k + 1] - runs.begin[k] + 1; });
  std::vector<std::vector<uint32_t>> found(ranges);
  sets.begin.resize(texts.size() + 1);
  sets.begin[0] = 0;
  parallel_for(threads, ranges, [&](size_t r) {
    // The last set that took each shingle held more than once, plus one.
    std::vector<uint32_t> taken(size_t(sets.distinct) + repeated, 0);
    std::vector<uint32_t>& ids = found[r];
    auto take = [&](uint32_t set, uint32_t value) {
      if (value == 0 || value == kOnce) {
        ++sets.alone[set];
        return;
      }
      const bool is_shared = value <= sets.distinct;
      const size_t slot = is_shared ? value - 1 : size_t(sets.distinct) + repeated_value(value);
      if (taken[slot] == set + 1) return;
      taken[slot] = set + 1;
      if (is_shared) ids.push_back(value - 1);
      else ++sets.alone[set];
    };
    size_t set_done = bounds[r];
    auto close_sets_up_to = [&](size_t set) {
      for (; set_done < set; ++set_done) sets.begin[set_done + 1] = ids.size();
    };
    for_each_window(
        runs, bounds[r], bounds[r + 1], table,
        [&](uint32_t set, uint64_t hash) {
          if (one_slice) return true;
          const uint64_t bit = filter_bit(hash, filter_shift);
          if (filter[bit / 64] >> (bit % 64) & 1) return true;
          ++sets.alone[set];  // not held by any other set
          return false;
        },
        [&](uint32_t set, Triple t, uint64_t hash) {
          close_sets_up_to(set);
          take(set, table.find(t, hash));
        });
    close_sets_up_to(bounds[r + 1]);
  });
  std::vector<uint32_t>().swap(runs.words);
  table = TripleTable(16);
  std::vector<uint64_t>().swap(filter);

  size_t total = 0;
  for (const std::vector<uint32_t>& ids : found) total += ids.size();
  sets.ids.reserve(total);
  for (size_t r = 0; r < ranges; ++r) {
    const uint64_t offset = sets.ids.size();
    for (size_t k = bounds[r]; k < bounds[r + 1]; ++k) sets.begin[k + 1] += offset;
    sets.ids.insert(sets.ids.end(), found[r].begin(), found[r].end());
    std::vector<uint32_t>().swap(found[r]);
  }
  return sets;
}

void rank_by_rarity(ShingleSets& sets, const std::vector<uint32_t>& weight, SearchStats* stats,
                    unsigned threads) {
  (void)threads;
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
