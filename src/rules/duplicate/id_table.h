// An open-addressing set of dense ids whose keys live with the caller. A
// slot holds id + 1 (0 is empty) and 32 bits of the key's hash, whose top
// bits also pick the slot: probing compares keys only when those bits
// match, and growing needs no key at all.
#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>
#include <vector>

#include "common/hash_seed.h"
#include "common/huge_pages.h"

namespace bv {

class IdTable {
 public:
  explicit IdTable(size_t expected = 0) {
    size_t slots = std::bit_ceil(std::max<size_t>(16, expected + expected / 2));
    reserve_huge(slots_, slots);
    slots_.assign(slots, 0);
    shift_ = 32 - std::countr_zero(slots);
  }

  // The id of the key with this hash that `same(id)` accepts; otherwise
  // `next_id`, which is inserted.
  template <class Same>
  uint32_t intern(uint64_t hash, uint32_t next_id, Same&& same) {
    if ((count_ + 1) * 5 > slots_.size() * 4) grow();
    uint32_t tag = static_cast<uint32_t>(hash >> 32);
    size_t mask = slots_.size() - 1;
    size_t steps = 0;
    for (size_t i = home(tag);; i = (i + 1) & mask) {
      uint64_t slot = slots_[i];
      if (slot == 0) {
        slots_[i] = uint64_t(tag) << 32 | (uint64_t(next_id) + 1);
        ++count_;
        probe_steps_ += steps;
        return next_id;
      }
      if (static_cast<uint32_t>(slot >> 32) == tag) {
        uint32_t id = static_cast<uint32_t>(slot) - 1;
        if (same(id)) {
          probe_steps_ += steps;
          return id;
        }
      }
      // A run this long is a cluster the hash made by chance: the table
      // grows out of it while it is a quarter full or more.
      if (++steps == kProbeBound && count_ * 4 >= slots_.size()) {
        probe_steps_ += steps;
        grow();
        return intern(hash, next_id, same);
      }
    }
  }

  // Starts loading the slot a key with this hash would be probed at first.
  void prefetch(uint64_t hash) const {
    __builtin_prefetch(&slots_[home(static_cast<uint32_t>(hash >> 32))]);
  }

  size_t size() const { return count_; }

  // Slots passed over before the one that answered, over all lookups: what
  // the tests of hostile keys measure.
  uint64_t probe_steps() const { return probe_steps_; }

  // Probes longer than this grow the table.
  static constexpr size_t kProbeBound = 256;

 private:
  size_t home(uint32_t tag) const { return shift_ >= 32 ? 0 : tag >> shift_; }

  void grow() {
    std::vector<uint64_t> old;
    reserve_huge(old, slots_.size() * 2);
    old.assign(slots_.size() * 2, 0);
    old.swap(slots_);
    --shift_;
    size_t mask = slots_.size() - 1;
    for (uint64_t slot : old) {
      if (slot == 0) continue;
      size_t i = home(static_cast<uint32_t>(slot >> 32));
      while (slots_[i] != 0) i = (i + 1) & mask;
      slots_[i] = slot;
    }
  }

  std::vector<uint64_t> slots_;
  int shift_ = 0;
  size_t count_ = 0;
  uint64_t probe_steps_ = 0;
};

}  // namespace bv
