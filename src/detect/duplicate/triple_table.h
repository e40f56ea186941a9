// Dense ids for triples of word ids, found for one set of triples after
// another. Each slot holds its triple, id and the last set that asked for
// it together, so a probe reads one slot and answers on the spot.
#pragma once

#include <cstddef>
#include <cstdint>

#include "detect/duplicate/huge_pages.h"

namespace bv {

class TripleTable {
 public:
  struct Triple {
    uint32_t a, b, c;
  };

  // Room for `expected` triples at most four fifths full: sized exactly,
  // as slots are picked by scaling the hash rather than masking it.
  explicit TripleTable(size_t expected) : slots_(expected + expected / 4 + 16) {}

  // Multiplicative: the top bits, which pick the slot, depend on every
  // bit of the triple.
  static uint64_t hash(Triple t) {
    return (uint64_t(t.a) << 32 | t.b) * 0x9e3779b97f4a7c15ULL ^
           uint64_t(t.c) * 0xc2b2ae3d27d4eb4fULL;
  }

  // Starts loading the slot a triple with this hash is probed at first.
  void prefetch(uint64_t hash) const { __builtin_prefetch(&slots_[home(hash)]); }

  static constexpr uint32_t kSeen = UINT32_MAX;

  // The id of `t` (whose hash is `hash`) for set `set`: `next_id` when `t`
  // is new, which is inserted; kSeen when `set` asked for it before.
  uint32_t intern(Triple t, uint64_t hash, uint32_t next_id, uint32_t set) {
    if ((count_ + 1) * 5 > slots_.size() * 4) grow();
    for (size_t i = home(hash);; i = next(i)) {
      Slot& s = slots_[i];
      if (s.id_plus_one == 0) {
        s = Slot{t.a, t.b, t.c, next_id + 1, set};
        ++count_;
        return next_id;
      }
      if (s.a == t.a && s.b == t.b && s.c == t.c) {
        if (s.last_set == set) return kSeen;
        s.last_set = set;
        return s.id_plus_one - 1;
      }
    }
  }

  size_t size() const { return count_; }

 private:
  // All zero bytes: empty.
  struct Slot {
    uint32_t a, b, c;
    uint32_t id_plus_one;  // 0: empty
    uint32_t last_set;
  };

  // The top 32 bits of the hash scaled to the number of slots.
  size_t home(uint64_t hash) const { return size_t(((hash >> 32) * slots_.size()) >> 32); }
  size_t next(size_t i) const { return i + 1 == slots_.size() ? 0 : i + 1; }

  void grow() {
    ZeroedArray<Slot> old(slots_.size() * 2);
    old.swap(slots_);
    for (const Slot& s : old) {
      if (s.id_plus_one == 0) continue;
      size_t i = home(hash({s.a, s.b, s.c}));
      while (slots_[i].id_plus_one != 0) i = next(i);
      slots_[i] = s;
    }
  }

  ZeroedArray<Slot> slots_;
  size_t count_ = 0;
};

}  // namespace bv
