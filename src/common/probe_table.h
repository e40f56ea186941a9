// One open-addressing hash table, probed linearly, for keys that come from
// the input. Each user lays out its own slot (all zero bytes: empty) and
// hands the table hashes keyed with a seed the input cannot know
// (hash_seed()); the table keeps the rest in check: it grows before it is
// four fifths full, and out of any probe longer than kProbeBound slots once
// it is a quarter full, which only chance makes, so no choice of keys can
// crowd one place. A key's first slot is the top 32 bits of its hash scaled
// to the number of slots, so any number of slots will do.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "common/huge_pages.h"

namespace bv {

// Probes longer than this grow a table a quarter full or more.
inline constexpr size_t kLongProbe = 256;

// Slot: trivially copyable, all zero bytes when empty, and with
// `bool empty() const`.
template <class Slot>
class ProbeTable {
  static_assert(std::is_trivially_copyable_v<Slot>);

 public:
  static constexpr size_t kProbeBound = kLongProbe;

  ProbeTable() = default;
  explicit ProbeTable(size_t slots) { reset(slots); }

  // Empties the table and gives it `slots` slots (at least 16), keeping its
  // memory when that is enough. Where a key goes depends only on its hash,
  // the number of slots and the keys added before it.
  void reset(size_t slots) {
    slots = std::max<size_t>(slots, 16);
    if (slots > storage_.size())
      storage_ = ZeroedArray<Slot>(slots);
    else
      std::memset(static_cast<void*>(storage_.begin()), 0, slots * sizeof(Slot));
    slots_ = slots;
    count_ = 0;
  }

  // Starts loading the slot a key with this hash is probed at first.
  void prefetch(uint64_t hash) const { __builtin_prefetch(&storage_[home(hash)]); }

  // The slot holding the key with this hash that `match(slot)` accepts, or
  // the empty one where it goes: the caller fills that and calls filled().
  // Grows first when one more key would make the table too full, and out of
  // a long probe; `hash_of(slot)` gives the hash of a held key, of which
  // only the top 32 bits count.
  template <class Match, class HashOf>
  Slot& probe(uint64_t hash, Match&& match, HashOf&& hash_of) {
    if ((count_ + 1) * 5 > slots_ * 4) grow(hash_of);
    size_t steps = 0;
    for (size_t i = home(hash);; i = next(i), ++steps) {
      Slot& s = storage_[i];
      if (s.empty() || match(s)) {
        probe_steps_ += steps;
        return s;
      }
      if (steps == kProbeBound && count_ * 4 >= slots_) {
        probe_steps_ += steps;
        grow(hash_of);
        return probe(hash, match, hash_of);
      }
    }
  }
  // The empty slot probe() returned now holds a key.
  void filled() { ++count_; }

  // Where the key `match` accepts is, or the empty slot where it would go,
  // without growing.
  template <class Match>
  size_t find(uint64_t hash, Match&& match) const {
    for (size_t i = home(hash);; i = next(i)) {
      const Slot& s = storage_[i];
      if (s.empty() || match(s)) return i;
    }
  }

  Slot& operator[](size_t i) { return storage_[i]; }
  const Slot& operator[](size_t i) const { return storage_[i]; }
  size_t index_of(const Slot& s) const { return size_t(&s - storage_.begin()); }
  // The table's slots, empty ones included.
  Slot* begin() { return storage_.begin(); }
  Slot* end() { return storage_.begin() + slots_; }
  const Slot* begin() const { return storage_.begin(); }
  const Slot* end() const { return storage_.begin() + slots_; }

  size_t slots() const { return slots_; }
  size_t size() const { return count_; }
  // How many times the table has grown: slot indices taken before then no
  // longer hold their keys.
  size_t grown() const { return grown_; }
  // Slots passed over before the one that answered, over all probes: what
  // the tests of hostile keys measure.
  uint64_t probe_steps() const { return probe_steps_; }

 private:
  size_t home(uint64_t hash) const { return size_t(((hash >> 32) * slots_) >> 32); }
  size_t next(size_t i) const { return i + 1 == slots_ ? 0 : i + 1; }

  template <class HashOf>
  void grow(HashOf&& hash_of) {
    ZeroedArray<Slot> old(slots_ * 2);
    old.swap(storage_);
    const size_t old_slots = slots_;
    slots_ *= 2;
    ++grown_;
    for (size_t k = 0; k < old_slots; ++k) {
      const Slot& s = old[k];
      if (s.empty()) continue;
      size_t i = home(hash_of(s));
      while (!storage_[i].empty()) i = next(i);
      storage_[i] = s;
    }
  }

  ZeroedArray<Slot> storage_;  // the first slots_ are the table
  size_t slots_ = 0;
  size_t count_ = 0;
  size_t grown_ = 0;
  uint64_t probe_steps_ = 0;
};

}  // namespace bv
