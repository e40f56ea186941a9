// An open-addressing set of dense ids whose keys live with the caller. A
// slot holds id + 1 (0 is empty) and 32 bits of the key's hash, whose top
// bits also pick the slot: probing compares keys only when those bits
// match, and growing needs no key at all.
#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>
#include <vector>

#include "detect/duplicate/huge_pages.h"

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
    for (size_t i = home(tag);; i = (i + 1) & mask) {
      uint64_t slot = slots_[i];
      if (slot == 0) {
        slots_[i] = uint64_t(tag) << 32 | (uint64_t(next_id) + 1);
        ++count_;
        return next_id;
      }
      if (static_cast<uint32_t>(slot >> 32) == tag) {
        uint32_t id = static_cast<uint32_t>(slot) - 1;
        if (same(id)) return id;
      }
    }
  }

  // Starts loading the slot a key with this hash would be probed at first.
  void prefetch(uint64_t hash) const {
    __builtin_prefetch(&slots_[home(static_cast<uint32_t>(hash >> 32))]);
  }

  size_t size() const { return count_; }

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
};

// Cheap, well-mixed hashes for the tables above.
inline uint64_t mix64(uint64_t x) {
  x ^= x >> 30;
  x *= 0xbf58476d1ce4e5b9ULL;
  x ^= x >> 27;
  x *= 0x94d049bb133111ebULL;
  x ^= x >> 31;
  return x;
}

inline uint64_t hash_bytes(const char* data, size_t size) {
  uint64_t h = 0x9e3779b97f4a7c15ULL ^ size;
  uint64_t w;
  if (size >= 8) {
    for (size_t i = 0; i + 8 < size; i += 8) {
      __builtin_memcpy(&w, data + i, 8);
      h = mix64(h ^ w);
    }
    // The last eight bytes, overlapping the block before when the size is
    // not a multiple of eight.
    __builtin_memcpy(&w, data + size - 8, 8);
    return mix64(h ^ w);
  }
  w = 0;
  for (size_t k = 0; k < size; ++k) w |= uint64_t(uint8_t(data[k])) << (8 * k);
  return mix64(h ^ w);
}

}  // namespace bv
