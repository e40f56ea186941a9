#include "rules/duplicate/shingle_sets.h"

#include <algorithm>
#include <memory>

#include "common/hash_seed.h"
#include "common/huge_pages.h"
#include "common/invariant.h"
#include "common/parallel.h"
#include "rules/duplicate/triple_table.h"
#include "rules/duplicate/word_ids.h"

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
  reserve_huge(runs.words, windows + 2 * texts.size());
  parallel_for(threads, ranges, [&](size_t r) {
    std::vector<uint32_t>& words = r == 0 ? runs.words : local[r];
    // About the range's share of all the words.
    if (r != 0) reserve_huge(words, (windows + 2 * texts.size()) / ranges * 9 / 8 + 64);
    WordIds& table = ids[r];
    // The table's slot for each word is prefetched and the word interned
    // only some words later, so that the misses overlap.
    constexpr size_t kAhead = 8;  // a power of two
    WordIds::Key pending[kAhead];
    size_t added = 0, done = 0;
    for (size_t k = bounds[r]; k < bounds[r + 1]; ++k) {
      const std::string_view text = texts[k];
      for_each_word(text, [&](std::string_view w) {
        const WordIds::Key key = table.key_of(text, size_t(w.data() - text.data()), w.size());
        table.prefetch(key);
        if (added - done == kAhead) words.push_back(table.intern(pending[done++ % kAhead]));
        pending[added++ % kAhead] = key;
      });
      runs.begin[k + 1] = added;  // within the range, for now
    }
    while (done < added) words.push_back(table.intern(pending[done++ % kAhead]));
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

// Calls f(set, position, triple, hash) for each three-word window of runs
// [from, to), in order; `position` is that of its first word.
template <class F>
void for_each_window(const WordRuns& runs, size_t from, size_t to, uint64_t seed, F&& f) {
  const uint32_t* w = runs.words.data();
  for (size_t set = from; set < to; ++set) {
    const uint64_t end = runs.begin[set + 1];
    for (uint64_t k = runs.begin[set]; k + 2 < end; ++k) {
      const Triple t{w[k], w[k + 1], w[k + 2]};
      f(static_cast<uint32_t>(set), static_cast<uint32_t>(k), t, TripleTable::hash(t, seed));
    }
  }
}

// Which of `parts` slices of the hash space a hash is in. It reads the low
// half of the hash, independent of the high half that places it in a table.
uint32_t slice_of(uint64_t hash, uint32_t parts) {
  return static_cast<uint32_t>((uint64_t(static_cast<uint32_t>(hash)) * parts) >> 32);
}

// What each window's shingle is, as the sets are put together: the id + 1
// of a shared one (1 .. distinct), kOnce for one its set alone holds, once,
// and repeated_value(j) for the j-th one that a single set holds more than
// once, which the set must count once.
constexpr uint32_t kOnce = UINT32_MAX;
constexpr uint32_t repeated_value(uint32_t j) { return UINT32_MAX - 1 - j; }

// The same within one slice, before the ids of the slices before it are
// known: local id + 1 of a shared one, kOnce, or kLocalRepeated | j.
constexpr uint32_t kLocalRepeated = uint32_t(1) << 31;

// A window waiting to be counted with its slice.
struct Entry {
  uint32_t position;
  // Its set; once counted, the slot of its shingle; once the slice's
  // shingles are numbered, what its shingle is within the slice.
  uint32_t set;
};

}  // namespace

ShingleSets shingle_sets(const std::vector<std::string_view>& texts, uint64_t windows,
                         size_t table_bytes, unsigned threads) {
  if (texts.size() >= TripleTable::kMostSets) invariant_broken("too many texts to count");
  // One seed for every table and slice, so that a triple's hash is the
  // same wherever it is taken.
  const uint64_t seed = hash_seed();
  WordRuns runs = word_runs(texts, windows, threads);
  if (runs.words.size() >= UINT32_MAX) invariant_broken("too many words to number");

  // The windows are counted a slice of the hash space at a time, each slice
  // in a table small enough to stay in cache. They are gathered slice by
  // slice first, as many slices at a time as fit a buffer of `kBuffered`
  // tables' worth, and what each window's shingle is goes to an array by
  // position, from which the sets are put together without looking any
  // shingle up again. How many slices there are and which windows each
  // holds depends on the windows alone, so every id is the same however
  // many threads do the work.
  constexpr size_t kBuffered = 64;
  const uint64_t slots_wanted = windows + windows / 4 + 16;
  const uint32_t slices = static_cast<uint32_t>(std::clamp<uint64_t>(
      (slots_wanted * TripleTable::kSlotBytes + table_bytes - 1) / table_bytes, 1,
      uint64_t(1) << 24));
  const uint64_t buffered = std::max<uint64_t>(1, kBuffered * table_bytes / sizeof(Entry));

  // Threads go through ranges of sets in the passes over all windows.
  const size_t ranges = ranges_for(windows, kWindowsPerThread, threads);
  const std::vector<size_t> bounds = balanced_ranges(
      texts.size(), ranges, [&](size_t k) { return runs.begin[k + 1] - runs.begin[k] + 1; });
  // Windows of each range in each slice, then where the next one goes.
  std::vector<std::vector<uint64_t>> place(ranges, std::vector<uint64_t>(slices, 0));
  parallel_for(threads, ranges, [&](size_t r) {
    uint64_t* in_slice = place[r].data();
    for_each_window(runs, bounds[r], bounds[r + 1], seed, [&](uint32_t, uint32_t, Triple, uint64_t hash) {
      ++in_slice[slice_of(hash, slices)];
    });
  });
  std::vector<uint64_t> slice_size(slices, 0);
  for (size_t r = 0; r < ranges; ++r)
    for (uint32_t s = 0; s < slices; ++s) slice_size[s] += place[r][s];

  auto what = huge_array<uint32_t>(runs.words.size());
  uint64_t largest_batch = 0;
  for (uint32_t first = 0, last; first < slices; first = last) {
    uint64_t batch = slice_size[first];
    for (last = first + 1; last < slices && batch + slice_size[last] <= buffered; ++last)
      batch += slice_size[last];
    largest_batch = std::max(largest_batch, batch);
  }
  auto entries = huge_array<Entry>(largest_batch);

  const size_t counters = ranges_for(slices, 1, threads);
  std::vector<TripleTable> tables;  // one per thread counting, kept from batch to batch
  tables.reserve(counters);
  for (size_t c = 0; c < counters; ++c) tables.emplace_back(16, seed);
  std::vector<uint32_t> shared_in(slices), repeated_in(slices);
  uint32_t distinct = 0, repeated = 0;
  for (uint32_t first = 0, last; first < slices; first = last) {
    uint64_t batch = slice_size[first];
    for (last = first + 1; last < slices && batch + slice_size[last] <= buffered; ++last)
      batch += slice_size[last];
    // Where each slice's windows start in `entries`, and within that where
    // each range's do, so that every slice lists its windows in order.
    std::vector<uint64_t> slice_start(last - first + 1, 0);
    for (uint32_t s = first; s < last; ++s) {
      uint64_t at = slice_start[s - first];
      for (size_t r = 0; r < ranges; ++r) {
        const uint64_t n = place[r][s];
        place[r][s] = at;
        at += n;
      }
      slice_start[s - first + 1] = at;
    }
    parallel_for(threads, ranges, [&](size_t r) {
      uint64_t* next = place[r].data();
      Entry* out = entries.get();
      for_each_window(runs, bounds[r], bounds[r + 1], seed,
                      [&](uint32_t set, uint32_t position, Triple, uint64_t hash) {
                        const uint32_t s = slice_of(hash, slices);
                        if (s >= first && s < last) out[next[s]++] = {position, set};
                      });
    });

    // Each slice counted and its shingles numbered in slot order, in one
    // small table. A slice's windows are spread thinly over all words, so
    // each window's words are prefetched some windows ahead.
    constexpr size_t kAhead = 64;
    parallel_for(threads, counters, [&](size_t counter) {
      TripleTable& table = tables[counter];
      const uint32_t* w = runs.words.data();
      for (uint32_t s = first + static_cast<uint32_t>(counter); s < last;
           s += static_cast<uint32_t>(counters)) {
        Entry* from = entries.get() + slice_start[s - first];
        Entry* to = entries.get() + slice_start[s - first + 1];
        // Never more than four fifths full, so grown only out of a long
        // probe, which chance alone makes; the slots found before are then
        // found again.
        const uint64_t n = uint64_t(to - from);
        table.reset(n + n / 4 + 16);
        const size_t grown = table.grown();
        for (Entry* e = from; e < to; ++e) {
          if (to - e > ptrdiff_t(kAhead)) __builtin_prefetch(w + e[kAhead].position);
          const Triple t{w[e->position], w[e->position + 1], w[e->position + 2]};
          e->set = static_cast<uint32_t>(table.count(t, TripleTable::hash(t, seed), e->set));
        }
        if (table.grown() != grown)
          for (Entry* e = from; e < to; ++e) {
            const Triple t{w[e->position], w[e->position + 1], w[e->position + 2]};
            e->set = static_cast<uint32_t>(table.slot_of(t, TripleTable::hash(t, seed)));
          }
        uint32_t shared = 0, held_more = 0;
        table.replace_values([&](uint32_t value) {
          const bool is_shared = value == TripleTable::kShared;
          const bool is_repeated = !is_shared && (value & TripleTable::kRepeated);
          const uint32_t now = is_shared     ? shared + 1
                               : is_repeated ? kLocalRepeated | held_more
                               : value != 0  ? kOnce
                                             : 0;
          shared += is_shared;
          held_more += is_repeated;
          return now;
        });
        shared_in[s] = shared;
        repeated_in[s] = held_more;
        for (Entry* e = from; e < to; ++e) e->set = table.value_at(e->set);
      }
    });

    // The slices' ids follow one another in slice order.
    std::vector<uint32_t> shared_from(last - first), repeated_from(last - first);
    for (uint32_t s = first; s < last; ++s) {
      if (uint64_t(distinct) + shared_in[s] + repeated + repeated_in[s] >= UINT32_MAX - 1)
        invariant_broken("too many distinct shingles for 32-bit ids");
      shared_from[s - first] = distinct;
      repeated_from[s - first] = repeated;
      distinct += shared_in[s];
      repeated += repeated_in[s];
    }
    parallel_for(threads, counters, [&](size_t counter) {
      for (uint32_t s = first + static_cast<uint32_t>(counter); s < last;
           s += static_cast<uint32_t>(counters)) {
        const Entry* from = entries.get() + slice_start[s - first];
        const Entry* to = entries.get() + slice_start[s - first + 1];
        for (const Entry* e = from; e < to; ++e) {
          if (to - e > ptrdiff_t(kAhead)) __builtin_prefetch(&what[e[kAhead].position], 1);
          const uint32_t v = e->set;
          what[e->position] =
              v == kOnce            ? kOnce
              : v & kLocalRepeated  ? repeated_value(repeated_from[s - first] + (v & ~kLocalRepeated))
                                    : v + shared_from[s - first];
        }
      }
    });
  }
  entries.reset();
  std::vector<TripleTable>().swap(tables);
  std::vector<uint32_t>().swap(runs.words);

  // Each thread puts together the sets of a range, keeping the ids of each
  // set's shared shingles once each, and the ranges are joined in order.
  ShingleSets sets;
  sets.distinct = distinct;
  sets.alone.assign(texts.size(), 0);
  sets.begin.resize(texts.size() + 1);
  sets.begin[0] = 0;
  std::vector<std::vector<uint32_t>> found(ranges);
  parallel_for(threads, ranges, [&](size_t r) {
    // The last set that took each shingle, plus one; the repeated ones
    // after the shared ones.
    std::vector<uint32_t> taken(size_t(distinct) + repeated, 0);
    std::vector<uint32_t>& ids = found[r];
    // At most one id per window.
    reserve_huge(ids, runs.begin[bounds[r + 1]] - runs.begin[bounds[r]]);
    for (size_t set = bounds[r]; set < bounds[r + 1]; ++set) {
      const uint32_t stamp = static_cast<uint32_t>(set) + 1;
      uint32_t alone = 0;
      const uint64_t end = runs.begin[set + 1];
      for (uint64_t k = runs.begin[set]; k + 2 < end; ++k) {
        const uint32_t value = what[k];
        if (value == kOnce) {
          ++alone;
        } else if (value <= distinct) {
          if (taken[value - 1] != stamp) {
            taken[value - 1] = stamp;
            ids.push_back(value - 1);
          }
        } else {
          uint32_t& t = taken[size_t(distinct) + repeated_value(value)];
          alone += t != stamp;
          t = stamp;
        }
      }
      sets.alone[set] = alone;
      sets.begin[set + 1] = ids.size();  // within the range, for now
    }
  });
  what.reset();

  size_t total = 0;
  for (const std::vector<uint32_t>& ids : found) total += ids.size();
  reserve_huge(sets.ids, total);
  for (size_t r = 0; r < ranges; ++r) {
    const uint64_t offset = sets.ids.size();
    for (size_t k = bounds[r]; k < bounds[r + 1]; ++k) sets.begin[k + 1] += offset;
    sets.ids.insert(sets.ids.end(), found[r].begin(), found[r].end());
    std::vector<uint32_t>().swap(found[r]);
  }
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
  auto holders = huge_array<uint32_t>(sets.ids.size());
  for (uint32_t k = 0; k < sets.count(); ++k)
    for (uint32_t id : sets[k]) holders[listed_end[rank[id]]++] = k;
  std::vector<uint64_t> fill(sets.begin.begin(), sets.begin.end() - 1);  // per set
  size_t p = 0;
  for (uint32_t r = 0; r < sets.distinct; ++r)
    for (; p < listed_end[r]; ++p) sets.ids[fill[holders[p]]++] = r;
}

}  // namespace bv
