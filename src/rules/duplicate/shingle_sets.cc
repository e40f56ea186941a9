#include "rules/duplicate/shingle_sets.h"

#include <algorithm>
#include <memory>
#include <utility>

#include "common/hash_seed.h"
#include "common/huge_pages.h"
#include "common/invariant.h"
#include "common/parallel.h"
#include "rules/duplicate/for_each_word.h"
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
WordRuns word_runs(const std::vector<std::string_view>& texts, uint64_t windows) {
  uint64_t bytes = 0;
  for (std::string_view t : texts) bytes += t.size();
  const size_t ranges = ranges_for(bytes, kBytesPerThread);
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
  parallel_for(ranges, [&](size_t r) {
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
  parallel_for(ranges - 1, [&](size_t task) {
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

// What a window's shingle is, once every slice is counted and numbered: one
// that two sets or more hold, with its id; one its set alone holds, once;
// or the j-th of those that a single set holds more than once, which the
// set must count once. One 32-bit word holds any of them: ids count up from
// the bottom, repeated ones down from the top, so how many ids there are in
// all tells them apart.
class Shingle {
 public:
  Shingle() = default;  // undefined until assigned
  static Shingle shared(uint32_t id) { return Shingle(id + 1); }
  static Shingle once() { return Shingle(kOnce); }
  static Shingle repeated(uint32_t j) { return Shingle(kOnce - 1 - j); }

  bool is_once() const { return bits_ == kOnce; }
  // For one that is not once, when `distinct` ids are shared in all.
  bool is_shared(uint32_t distinct) const { return bits_ <= distinct; }
  uint32_t id() const { return bits_ - 1; }
  uint32_t repeated_index() const { return kOnce - 1 - bits_; }

 private:
  static constexpr uint32_t kOnce = UINT32_MAX;
  explicit Shingle(uint32_t bits) : bits_(bits) {}
  uint32_t bits_;
};

// The same within one slice, before the ids of the slices before it are
// known, as a slot of the slice's table holds it: empty, shared with a local
// id, once, or the j-th repeated one of the slice.
class SliceShingle {
 public:
  static SliceShingle empty() { return SliceShingle(0); }
  static SliceShingle shared(uint32_t local_id) { return SliceShingle(local_id + 1); }
  static SliceShingle once() { return SliceShingle(kOnce); }
  static SliceShingle repeated(uint32_t j) { return SliceShingle(kRepeated | j); }
  static SliceShingle from_bits(uint32_t bits) { return SliceShingle(bits); }
  uint32_t bits() const { return bits_; }

  // The shingle among all slices, when this slice's ids start at
  // `shared_from` and its repeated ones at `repeated_from`.
  Shingle in_all(uint32_t shared_from, uint32_t repeated_from) const {
    if (bits_ == kOnce) return Shingle::once();
    if (bits_ & kRepeated) return Shingle::repeated(repeated_from + (bits_ & ~kRepeated));
    return Shingle::shared(bits_ - 1 + shared_from);
  }

 private:
  static constexpr uint32_t kOnce = UINT32_MAX;
  static constexpr uint32_t kRepeated = uint32_t(1) << 31;
  explicit SliceShingle(uint32_t bits) : bits_(bits) {}
  uint32_t bits_;
};

// The windows are counted a slice of the hash space at a time, each slice
// in a table small enough to stay in cache. They are gathered slice by
// slice first, as many slices at a time (a batch) as fit a buffer of
// `kBuffered` tables' worth, and what each window's shingle is goes to an
// array by position, from which the sets are put together without looking
// any shingle up again. How many slices there are and which windows each
// holds depends on the windows alone, so every id is the same however many
// threads do the work.
struct SlicePlan {
  uint32_t slices = 0;
  // Ranges of sets, each gone through by one thread in the passes over all
  // windows: range r is sets [bounds[r], bounds[r + 1]).
  std::vector<size_t> bounds;
  // Windows of each range in each slice; while a batch is gathered, where
  // the range's next window in that slice goes.
  std::vector<std::vector<uint64_t>> place;
  // Batch b is slices [batch_start[b], batch_start[b + 1]).
  std::vector<uint32_t> batch_start;
  uint64_t largest_batch = 0;  // windows

  size_t ranges() const { return bounds.size() - 1; }
  size_t batches() const { return batch_start.size() - 1; }
};

// A window waiting to be counted with its slice.
struct Entry {
  uint32_t position;  // of its first word
  // Its set; once counted, the slot of its shingle; once the slice's
  // shingles are numbered, the bits of its SliceShingle.
  uint32_t value;
};

SlicePlan plan_slices(const WordRuns& runs, uint64_t windows, size_t table_bytes, uint64_t seed) {
  constexpr size_t kBuffered = 64;
  SlicePlan plan;
  const uint64_t slots_wanted = windows + windows / 4 + 16;
  plan.slices = static_cast<uint32_t>(
      std::clamp<uint64_t>((slots_wanted * TripleTable::kSlotBytes + table_bytes - 1) / table_bytes,
                           1, uint64_t(1) << 24));
  const uint32_t slices = plan.slices;
  const uint64_t buffered = std::max<uint64_t>(1, kBuffered * table_bytes / sizeof(Entry));

  const size_t ranges = ranges_for(windows, kWindowsPerThread);
  plan.bounds = balanced_ranges(runs.begin.size() - 1, ranges,
                                [&](size_t k) { return runs.begin[k + 1] - runs.begin[k] + 1; });
  plan.place.assign(ranges, std::vector<uint64_t>(slices, 0));
  parallel_for(ranges, [&](size_t r) {
    uint64_t* in_slice = plan.place[r].data();
    for_each_window(
        runs, plan.bounds[r], plan.bounds[r + 1], seed,
        [&](uint32_t, uint32_t, Triple, uint64_t hash) { ++in_slice[slice_of(hash, slices)]; });
  });
  std::vector<uint64_t> slice_size(slices, 0);
  for (size_t r = 0; r < ranges; ++r)
    for (uint32_t s = 0; s < slices; ++s) slice_size[s] += plan.place[r][s];

  plan.batch_start.push_back(0);
  for (uint32_t first = 0, last; first < slices; first = last) {
    uint64_t batch = slice_size[first];
    for (last = first + 1; last < slices && batch + slice_size[last] <= buffered; ++last)
      batch += slice_size[last];
    plan.largest_batch = std::max(plan.largest_batch, batch);
    plan.batch_start.push_back(last);
  }
  return plan;
}

// Every window's shingle, by the position of its first word.
struct NumberedWindows {
  std::unique_ptr<Shingle[]> what;
  uint32_t distinct = 0;  // shared shingles: ids 0 .. distinct - 1
  uint32_t repeated = 0;  // shingles a single set holds more than once
};

// Counts and numbers the windows of a plan's slices, a batch at a time:
// gathers the batch's windows slice by slice, counts each slice in a table
// and numbers its shingles within it, numbers the slices after one another,
// and records each window's shingle by position.
class SliceCounting {
 public:
  SliceCounting(const WordRuns& runs, SlicePlan& plan, uint64_t seed)
      : runs_(runs),
        plan_(plan),
        seed_(seed),
        counters_(ranges_for(plan.slices, 1)),
        shared_in_(plan.slices),
        repeated_in_(plan.slices) {
    out_.what = std::make_unique_for_overwrite<Shingle[]>(runs.words.size());
    advise_huge(out_.what.get(), runs.words.size() * sizeof(Shingle));
    entries_ = std::make_unique_for_overwrite<Entry[]>(plan.largest_batch);
    advise_huge(entries_.get(), plan.largest_batch * sizeof(Entry));
    tables_.reserve(counters_);  // one per thread counting, kept from batch to batch
    for (size_t c = 0; c < counters_; ++c) tables_.emplace_back(16, seed);
  }

  NumberedWindows run() {
    for (size_t b = 0; b < plan_.batches(); ++b) {
      const uint32_t first = plan_.batch_start[b], last = plan_.batch_start[b + 1];
      gather(first, last);
      count(first, last);
      number(first, last);
      record(first, last);
    }
    return std::move(out_);
  }

 private:
  // Each slice counted and numbered in slot order, in one small table. A
  // slice's windows are spread thinly over all words, so each window's
  // words are prefetched some windows ahead.
  static constexpr size_t kAhead = 64;

  Triple triple_at(uint32_t position) const {
    const uint32_t* w = runs_.words.data();
    return {w[position], w[position + 1], w[position + 2]};
  }

  // Calls f(counter, slice, from, to) for each slice of [first, last) and
  // its windows, the slices shared out among the counters' threads.
  template <class F>
  void for_each_slice(uint32_t first, uint32_t last, F&& f) {
    parallel_for(counters_, [&](size_t counter) {
      for (uint32_t s = first + static_cast<uint32_t>(counter); s < last;
           s += static_cast<uint32_t>(counters_))
        f(counter, s, entries_.get() + slice_start_[s - first],
          entries_.get() + slice_start_[s - first + 1]);
    });
  }

  void gather(uint32_t first, uint32_t last);
  void count(uint32_t first, uint32_t last);
  void number(uint32_t first, uint32_t last);
  void record(uint32_t first, uint32_t last);

  const WordRuns& runs_;
  SlicePlan& plan_;
  const uint64_t seed_;
  const size_t counters_;
  NumberedWindows out_;
  std::unique_ptr<Entry[]> entries_;
  std::vector<TripleTable> tables_;
  // Per slice of the batch: where its windows start in `entries_`, plus
  // the end.
  std::vector<uint64_t> slice_start_;
  // Per slice: its shared and repeated shingles, then where their numbers
  // start among all slices' (those of the batch).
  std::vector<uint32_t> shared_in_, repeated_in_;
  std::vector<uint32_t> shared_from_, repeated_from_;
};

// Puts the batch's windows in `entries_` slice by slice, and within a
// slice range by range, so that every slice lists its windows in order.
void SliceCounting::gather(uint32_t first, uint32_t last) {
  slice_start_.assign(last - first + 1, 0);
  for (uint32_t s = first; s < last; ++s) {
    uint64_t at = slice_start_[s - first];
    for (size_t r = 0; r < plan_.ranges(); ++r) {
      const uint64_t n = plan_.place[r][s];
      plan_.place[r][s] = at;
      at += n;
    }
    slice_start_[s - first + 1] = at;
  }
  const uint32_t slices = plan_.slices;
  parallel_for(plan_.ranges(), [&](size_t r) {
    uint64_t* next = plan_.place[r].data();
    Entry* out = entries_.get();
    for_each_window(runs_, plan_.bounds[r], plan_.bounds[r + 1], seed_,
                    [&](uint32_t set, uint32_t position, Triple, uint64_t hash) {
                      const uint32_t s = slice_of(hash, slices);
                      if (s >= first && s < last) out[next[s]++] = {position, set};
                    });
  });
}

// Counts each slice's windows in its counter's table and numbers the
// slice's shingles in slot order; each entry ends up holding its shingle.
void SliceCounting::count(uint32_t first, uint32_t last) {
  for_each_slice(first, last, [&](size_t counter, uint32_t s, Entry* from, Entry* to) {
    TripleTable& table = tables_[counter];
    const uint32_t* w = runs_.words.data();
    // Never more than four fifths full, so grown only out of a long probe,
    // which chance alone makes; the slots found before are then found again.
    const uint64_t n = uint64_t(to - from);
    table.reset(n + n / 4 + 16);
    const size_t grown = table.grown();
    for (Entry* e = from; e < to; ++e) {
      if (to - e > ptrdiff_t(kAhead)) __builtin_prefetch(w + e[kAhead].position);
      const Triple t = triple_at(e->position);
      e->value = static_cast<uint32_t>(table.count(t, TripleTable::hash(t, seed_), e->value));
    }
    if (table.grown() != grown)
      for (Entry* e = from; e < to; ++e) {
        const Triple t = triple_at(e->position);
        e->value = static_cast<uint32_t>(table.slot_of(t, TripleTable::hash(t, seed_)));
      }
    uint32_t shared = 0, held_more = 0;
    table.replace_values([&](uint32_t value) {
      const bool is_shared = value == TripleTable::kShared;
      const bool is_repeated = !is_shared && (value & TripleTable::kRepeated);
      const SliceShingle now = is_shared     ? SliceShingle::shared(shared)
                               : is_repeated ? SliceShingle::repeated(held_more)
                               : value != 0  ? SliceShingle::once()
                                             : SliceShingle::empty();
      shared += is_shared;
      held_more += is_repeated;
      return now.bits();
    });
    shared_in_[s] = shared;
    repeated_in_[s] = held_more;
    for (Entry* e = from; e < to; ++e) e->value = table.value_at(e->value);
  });
}

// The slices' ids follow one another in slice order, and so do their
// repeated shingles.
void SliceCounting::number(uint32_t first, uint32_t last) {
  shared_from_.resize(last - first);
  repeated_from_.resize(last - first);
  for (uint32_t s = first; s < last; ++s) {
    if (uint64_t(out_.distinct) + shared_in_[s] + out_.repeated + repeated_in_[s] >= UINT32_MAX - 1)
      invariant_broken("too many distinct shingles for 32-bit ids");
    shared_from_[s - first] = out_.distinct;
    repeated_from_[s - first] = out_.repeated;
    out_.distinct += shared_in_[s];
    out_.repeated += repeated_in_[s];
  }
}

// Writes each window's shingle, numbered among all slices, by its position.
void SliceCounting::record(uint32_t first, uint32_t last) {
  Shingle* what = out_.what.get();
  for_each_slice(first, last, [&](size_t, uint32_t s, const Entry* from, const Entry* to) {
    const uint32_t shared_from = shared_from_[s - first], repeated_from = repeated_from_[s - first];
    for (const Entry* e = from; e < to; ++e) {
      if (to - e > ptrdiff_t(kAhead)) __builtin_prefetch(&what[e[kAhead].position], 1);
      what[e->position] = SliceShingle::from_bits(e->value).in_all(shared_from, repeated_from);
    }
  });
}

// Joins the ranges' ids in order; `sets.begin` holds each set's end within
// its range until then.
void join_ranges(std::vector<std::vector<uint32_t>>& found, const std::vector<size_t>& bounds,
                 ShingleSets& sets) {
  size_t total = 0;
  for (const std::vector<uint32_t>& ids : found) total += ids.size();
  reserve_huge(sets.ids, total);
  for (size_t r = 0; r < found.size(); ++r) {
    const uint64_t offset = sets.ids.size();
    for (size_t k = bounds[r]; k < bounds[r + 1]; ++k) sets.begin[k + 1] += offset;
    sets.ids.insert(sets.ids.end(), found[r].begin(), found[r].end());
    std::vector<uint32_t>().swap(found[r]);
  }
}

// Each thread puts together the sets of a range of them, keeping the ids
// of each set's shared shingles once each and counting the rest; the ranges
// are then joined in order. The windows' shingles are let go first.
ShingleSets assemble_sets(const WordRuns& runs, NumberedWindows numbered,
                          const std::vector<size_t>& bounds) {
  const size_t ranges = bounds.size() - 1, texts = runs.begin.size() - 1;
  const uint32_t distinct = numbered.distinct, repeated = numbered.repeated;
  const Shingle* what = numbered.what.get();
  ShingleSets sets;
  sets.distinct = distinct;
  sets.alone.assign(texts, 0);
  sets.begin.resize(texts + 1);
  sets.begin[0] = 0;
  std::vector<std::vector<uint32_t>> found(ranges);
  parallel_for(ranges, [&](size_t r) {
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
        const Shingle shingle = what[k];
        if (shingle.is_once()) {
          ++alone;
        } else if (shingle.is_shared(distinct)) {
          if (taken[shingle.id()] != stamp) {
            taken[shingle.id()] = stamp;
            ids.push_back(shingle.id());
          }
        } else {
          uint32_t& t = taken[size_t(distinct) + shingle.repeated_index()];
          alone += t != stamp;
          t = stamp;
        }
      }
      sets.alone[set] = alone;
      sets.begin[set + 1] = ids.size();  // within the range, for now
    }
  });
  numbered.what.reset();
  join_ranges(found, bounds, sets);
  return sets;
}

}  // namespace

ShingleSets shingle_sets(const std::vector<std::string_view>& texts, uint64_t windows,
                         size_t table_bytes) {
  if (texts.size() >= TripleTable::kMostSets) invariant_broken("too many texts to count");
  // One seed for every table and slice, so that a triple's hash is the
  // same wherever it is taken.
  const uint64_t seed = hash_seed();
  WordRuns runs = word_runs(texts, windows);
  if (runs.words.size() >= UINT32_MAX) invariant_broken("too many words to number");
  SlicePlan plan = plan_slices(runs, windows, table_bytes, seed);
  NumberedWindows numbered = SliceCounting(runs, plan, seed).run();
  std::vector<uint32_t>().swap(runs.words);
  return assemble_sets(runs, std::move(numbered), plan.bounds);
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
  advise_huge(holders.get(), sets.ids.size() * sizeof(uint32_t));
  for (uint32_t k = 0; k < sets.count(); ++k)
    for (uint32_t id : sets[k]) holders[listed_end[rank[id]]++] = k;
  std::vector<uint64_t> fill(sets.begin.begin(), sets.begin.end() - 1);  // per set
  size_t p = 0;
  for (uint32_t r = 0; r < sets.distinct; ++r)
    // NOLINTNEXTLINE(clang-analyzer-core.CallAndMessage): every holder is written above.
    for (; p < listed_end[r]; ++p) sets.ids[fill[holders[p]]++] = r;
}

}  // namespace bv
