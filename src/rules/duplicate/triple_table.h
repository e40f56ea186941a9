// Triples of word ids, each with a value: first counted as sets of triples
// add them, then looked up. A slot holds its triple and value together, so
// a probe reads one slot and answers on the spot. Triples are placed by a
// hash keyed with a seed, as the input chooses the words and so their ids.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "common/hash_seed.h"
#include "common/huge_pages.h"

namespace bv {

class TripleTable {
 public:
  struct Triple {
    uint32_t a, b, c;
  };

  // `slots` slots, at most four fifths of them used before growing: sized
  // exactly, as slots are picked by scaling the hash rather than masking it.
  explicit TripleTable(size_t slots, uint64_t seed = hash_seed()) : seed_(seed) { reset(slots); }

  // Empties the table and gives it `slots` slots, keeping its memory when
  // that is enough. Where a triple goes depends only on the seed, the
  // number of slots and the triples added before it.
  void reset(size_t slots) {
    slots = std::max<size_t>(slots, 16);
    if (slots > storage_.size()) storage_ = ZeroedArray<Slot>(slots);
    else std::memset(static_cast<void*>(storage_.begin()), 0, slots * sizeof(Slot));
    slots_ = slots;
    count_ = 0;
  }

  // Keyed with `seed` and mixed through every bit: the top half places a
  // triple in a table, the bottom half is free for other uses.
  static uint64_t hash(Triple t, uint64_t seed) {
    return mix64(mix64((uint64_t(t.a) << 32 | t.b) ^ seed) ^ t.c);
  }
  uint64_t seed() const { return seed_; }

  // Starts loading the slot a triple with this hash is probed at first.
  void prefetch(uint64_t hash) const { __builtin_prefetch(&storage_[home(hash)]); }

  // Counted values: a triple only set k added holds k + 1, with kRepeated
  // set once k added it again; one that two sets or more added holds
  // kShared.
  static constexpr uint32_t kRepeated = uint32_t(1) << 31;
  static constexpr uint32_t kShared = UINT32_MAX;
  // Sets are numbered below this.
  static constexpr uint32_t kMostSets = kRepeated - 2;

  // Counts set `set` (< kMostSets) adding `t`, whose hash is `hash`, and
  // returns the slot that holds it until the table grows (grown() then
  // changes). A set adds all its triples before the next set adds any.
  size_t count(Triple t, uint64_t hash, uint32_t set) {
    Slot& s = probe(t, hash);
    if (s.value == 0) {
      s = Slot{t.a, t.b, t.c, set + 1};
      ++count_;
    } else if ((s.value & ~kRepeated) == set + 1) {
      s.value |= kRepeated;
    } else {
      s.value = kShared;
    }
    return size_t(&s - storage_.begin());
  }

  uint32_t value_at(size_t slot) const { return storage_[slot].value; }

  // The value of `t`, 0 when it is not held.
  uint32_t find(Triple t, uint64_t hash) const { return storage_[slot_of(t, hash)].value; }

  // The slot holding `t`, or the empty one where it would go.
  size_t slot_of(Triple t, uint64_t hash) const {
    for (size_t i = home(hash);; i = next(i)) {
      const Slot& s = storage_[i];
      if (s.value == 0 || (s.a == t.a && s.b == t.b && s.c == t.c)) return i;
    }
  }

  // How many times the table has grown: slots returned before then no
  // longer hold their triples.
  size_t grown() const { return grown_; }

  // Replaces every value v by f(v), in slot order, empty slots included:
  // f(0) must be 0 and f of anything else not. Calling f on every slot
  // spares a branch on whether it is empty, which half the slots are.
  template <class F>
  void replace_values(F&& f) {
    for (size_t i = 0; i < slots_; ++i) storage_[i].value = f(storage_[i].value);
  }

  size_t size() const { return count_; }

  // Slots passed over before the one that answered, over all counts.
  uint64_t probe_steps() const { return probe_steps_; }

  // Probes longer than this grow the table.
  static constexpr size_t kProbeBound = 256;

  static constexpr size_t kSlotBytes = 16;

 private:
  // All zero bytes: empty.
  struct Slot {
    uint32_t a, b, c;
    uint32_t value;  // 0: empty
  };
  static_assert(sizeof(Slot) == kSlotBytes);

  // The slot holding `t`, or the empty one where it would go; grows first
  // if one more triple would make the table too full, and when a probe
  // runs long in a table a quarter full or more, which only chance does.
  Slot& probe(Triple t, uint64_t hash) {
    if ((count_ + 1) * 5 > slots_ * 4) grow();
    size_t steps = 0;
    for (size_t i = home(hash);; i = next(i), ++steps) {
      Slot& s = storage_[i];
      if (s.value == 0 || (s.a == t.a && s.b == t.b && s.c == t.c)) {
        probe_steps_ += steps;
        return s;
      }
      if (steps == kProbeBound && count_ * 4 >= slots_) {
        probe_steps_ += steps;
        grow();
        return probe(t, hash);
      }
    }
  }

  // The top 32 bits of the hash scaled to the number of slots.
  size_t home(uint64_t hash) const { return size_t(((hash >> 32) * slots_) >> 32); }
  size_t next(size_t i) const { return i + 1 == slots_ ? 0 : i + 1; }

  void grow() {
    ZeroedArray<Slot> old(slots_ * 2);
    old.swap(storage_);
    const size_t old_slots = slots_;
    slots_ *= 2;
    ++grown_;
    for (size_t k = 0; k < old_slots; ++k) {
      const Slot& s = old[k];
      if (s.value == 0) continue;
      size_t i = home(hash({s.a, s.b, s.c}, seed_));
      while (storage_[i].value != 0) i = next(i);
      storage_[i] = s;
    }
  }

  uint64_t seed_;
  ZeroedArray<Slot> storage_;  // the first slots_ are the table
  size_t slots_ = 0;
  size_t count_ = 0;
  size_t grown_ = 0;
  uint64_t probe_steps_ = 0;
};

}  // namespace bv
