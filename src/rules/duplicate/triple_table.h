// Triples of word ids, each with a value: first counted as sets of triples
// add them, then looked up. A slot holds its triple and value together, so
// a probe reads one slot and answers on the spot. Triples are placed by a
// hash keyed with a seed, as the input chooses the words and so their ids.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/hash_seed.h"
#include "common/probe_table.h"

namespace bv {

class TripleTable {
 public:
  struct Triple {
    uint32_t a, b, c;
  };

  // `slots` slots, at most four fifths of them used before growing.
  explicit TripleTable(size_t slots, uint64_t seed = hash_seed()) : seed_(seed), table_(slots) {}

  // Empties the table and gives it `slots` slots, keeping its memory when
  // that is enough. Where a triple goes depends only on the seed, the
  // number of slots and the triples added before it.
  void reset(size_t slots) { table_.reset(slots); }

  // Keyed with `seed` and mixed through every bit: the top half places a
  // triple in a table, the bottom half is free for other uses.
  static uint64_t hash(Triple t, uint64_t seed) {
    return mix64(mix64((uint64_t(t.a) << 32 | t.b) ^ seed) ^ t.c);
  }
  uint64_t seed() const { return seed_; }

  // Starts loading the slot a triple with this hash is probed at first.
  void prefetch(uint64_t hash) const { table_.prefetch(hash); }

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
    Slot& s = table_.probe(
        hash, [&](const Slot& h) { return h.a == t.a && h.b == t.b && h.c == t.c; },
        [&](const Slot& h) { return TripleTable::hash({h.a, h.b, h.c}, seed_); });
    if (s.value == 0) {
      s = Slot{t.a, t.b, t.c, set + 1};
      table_.filled();
    } else if ((s.value & ~kRepeated) == set + 1) {
      s.value |= kRepeated;
    } else {
      s.value = kShared;
    }
    return table_.index_of(s);
  }

  uint32_t value_at(size_t slot) const { return table_[slot].value; }

  // The value of `t`, 0 when it is not held.
  uint32_t find(Triple t, uint64_t hash) const { return table_[slot_of(t, hash)].value; }

  // The slot holding `t`, or the empty one where it would go.
  size_t slot_of(Triple t, uint64_t hash) const {
    return table_.find(hash, [&](const Slot& h) { return h.a == t.a && h.b == t.b && h.c == t.c; });
  }

  // How many times the table has grown: slots returned before then no
  // longer hold their triples.
  size_t grown() const { return table_.grown(); }

  // Replaces every value v by f(v), in slot order, empty slots included:
  // f(0) must be 0 and f of anything else not. Calling f on every slot
  // spares a branch on whether it is empty, which half the slots are.
  template <class F>
  void replace_values(F&& f) {
    for (Slot& s : table_) s.value = f(s.value);
  }

  size_t size() const { return table_.size(); }

  // Slots passed over before the one that answered, over all counts.
  uint64_t probe_steps() const { return table_.probe_steps(); }

  // Probes longer than this grow the table.
  static constexpr size_t kProbeBound = kLongProbe;

  static constexpr size_t kSlotBytes = 16;

 private:
  // All zero bytes: empty.
  struct Slot {
    uint32_t a, b, c;
    uint32_t value;  // 0: empty
    bool empty() const { return value == 0; }
  };
  static_assert(sizeof(Slot) == kSlotBytes);

  uint64_t seed_;
  ProbeTable<Slot> table_;
};

}  // namespace bv
