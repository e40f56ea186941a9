// An open-addressing set of dense ids whose keys live with the caller. A
// slot holds id + 1 (0 is empty) and 32 bits of the key's hash, whose top
// bits also pick the slot: probing compares keys only when those bits
// match, and growing needs no key at all.
#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>

#include "common/probe_table.h"

namespace bv {

class IdTable {
 public:
  explicit IdTable(size_t expected = 0)
      : table_(std::bit_ceil(std::max<size_t>(16, expected + expected / 2))) {}

  // The id of the key with this hash that `same(id)` accepts; otherwise
  // `next_id`, which is inserted.
  template <class Same>
  uint32_t intern(uint64_t hash, uint32_t next_id, Same&& same) {
    const uint32_t tag = static_cast<uint32_t>(hash >> 32);
    Slot& s = table_.probe(
        hash, [&](const Slot& h) { return h.tag() == tag && same(h.id()); },
        [](const Slot& h) { return uint64_t(h.tag()) << 32; });
    if (s.empty()) {
      s.bits = uint64_t(tag) << 32 | (uint64_t(next_id) + 1);
      table_.filled();
      return next_id;
    }
    return s.id();
  }

  // Starts loading the slot a key with this hash would be probed at first.
  void prefetch(uint64_t hash) const { table_.prefetch(hash); }

  size_t size() const { return table_.size(); }

  // Slots passed over before the one that answered, over all lookups: what
  // the tests of hostile keys measure.
  uint64_t probe_steps() const { return table_.probe_steps(); }

  // Probes longer than this grow the table.
  static constexpr size_t kProbeBound = kLongProbe;

 private:
  struct Slot {
    uint64_t bits;  // the hash's top half, then id + 1; 0: empty
    bool empty() const { return bits == 0; }
    uint32_t tag() const { return static_cast<uint32_t>(bits >> 32); }
    uint32_t id() const { return static_cast<uint32_t>(bits) - 1; }
  };

  ProbeTable<Slot> table_;
};

}  // namespace bv
