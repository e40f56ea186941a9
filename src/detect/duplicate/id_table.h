// An open-addressing set of dense ids whose keys live with the caller: each
// slot holds id + 1 (0 is empty), so a slot costs four bytes.
#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>
#include <vector>

namespace bv {

class IdTable {
 public:
  explicit IdTable(size_t expected = 0) {
    slots_.assign(std::bit_ceil(std::max<size_t>(16, expected * 2)), 0);
  }

  // The id of the key with this hash that `same(id)` accepts; otherwise
  // `next_id`, which is inserted. `hash_of(id)` re-hashes stored keys when
  // the table grows.
  template <class Same, class HashOf>
  uint32_t intern(uint64_t hash, uint32_t next_id, Same&& same, HashOf&& hash_of) {
    if ((count_ + 1) * 10 > slots_.size() * 7) grow(hash_of);
    size_t mask = slots_.size() - 1;
    for (size_t i = hash & mask;; i = (i + 1) & mask) {
      uint32_t slot = slots_[i];
      if (slot == 0) {
        slots_[i] = next_id + 1;
        ++count_;
        return next_id;
      }
      if (same(slot - 1)) return slot - 1;
    }
  }

  size_t size() const { return count_; }

 private:
  template <class HashOf>
  void grow(HashOf&& hash_of) {
    std::vector<uint32_t> old(slots_.size() * 2, 0);
    old.swap(slots_);
    size_t mask = slots_.size() - 1;
    for (uint32_t slot : old) {
      if (slot == 0) continue;
      size_t i = hash_of(slot - 1) & mask;
      while (slots_[i] != 0) i = (i + 1) & mask;
      slots_[i] = slot;
    }
  }

  std::vector<uint32_t> slots_;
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
  size_t i = 0;
  for (; i + 8 <= size; i += 8) {
    uint64_t w;
    __builtin_memcpy(&w, data + i, 8);
    h = mix64(h ^ w);
  }
  uint64_t tail = 0;
  for (size_t k = 0; i < size; ++i, k += 8) tail |= uint64_t(uint8_t(data[i])) << k;
  return mix64(h ^ tail);
}

}  // namespace bv
