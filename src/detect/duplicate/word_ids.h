// Dense ids for words, in order of first appearance. A word of up to
// fifteen bytes is its own key, packed into two integers with its length, so
// finding it needs no string comparison; longer words are keyed by a hash
// and compared with a copy kept in an arena.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/bytes.h"

namespace bv {

class WordIds {
 public:
  WordIds();

  // The id of the `size` bytes at text[start], a word of `text`.
  uint32_t intern(std::string_view text, size_t start, size_t size) {
    return intern(key_of(text, start, size));
  }

  // A word as it is looked up, for interning words in a stream: the key of
  // each is taken and its slot prefetched some words before it is interned.
  struct Key {
    uint64_t key, key2;
    std::string_view long_word;  // empty for words of up to fifteen bytes
  };
  static Key key_of(std::string_view text, size_t start, size_t size) {
    if (size > 15) {
      const std::string_view word = text.substr(start, size);
      return {long_key(word), 0, word};
    }
    uint64_t key, key2 = 0;
    if (size <= 7) {
      key = pack(text, start, size);
    } else {
      __builtin_memcpy(&key, text.data() + start, 8);
      key2 = (size > 8 ? pack(text, start + 8, size - 8) : 0) | kSecondHalf;
    }
    return {key, key2, {}};
  }
  void prefetch(const Key& k) const { __builtin_prefetch(&slots_[home(k.key, k.key2)]); }
  uint32_t intern(const Key& k) {
    return k.long_word.empty() ? intern_short(k.key, k.key2) : intern_long(k.long_word, k.key);
  }

  size_t size() const { return count_; }

  // The id here of every word of `other`, by its id there. The words this
  // table lacks are added in the order of their ids there, so interning
  // texts in two tables and then adding the second to the first gives
  // every word the id interning them all in the first would have.
  std::vector<uint32_t> add(const WordIds& other);

 private:
  // Both keys 0 is an empty slot. A word of up to seven bytes has its
  // length in the top byte of `key` and `key2` 0; one of eight to fifteen
  // has its first eight bytes in `key` and the rest, with their length and
  // kSecondHalf, in `key2`; a longer word's `key` is its hash with the top
  // byte clear but never 0, and `key2` 0.
  struct Slot {
    uint64_t key = 0;
    uint64_t key2 = 0;
    uint32_t id = 0;
  };
  static constexpr uint64_t kSecondHalf = uint64_t(1) << 63;

  // Bytes text[start, start + size) (1 <= size <= 7) with the size above them.
  static uint64_t pack(std::string_view text, size_t start, size_t size) {
    return load_low_bytes(text, start, size) | uint64_t(size) << 56;
  }

  // Multiplicative hashing: the top bits of the product pick the slot.
  size_t home(uint64_t key, uint64_t key2) const {
    return size_t(((key ^ key2 * 0xc2b2ae3d27d4eb4fULL) * 0x9e3779b97f4a7c15ULL) >> shift_);
  }
  uint32_t intern_short(uint64_t key, uint64_t key2) {
    if ((count_ + 1) * 5 > slots_.size() * 4) grow();
    const size_t mask = slots_.size() - 1;
    for (size_t i = home(key, key2);; i = (i + 1) & mask) {
      Slot& s = slots_[i];
      if (s.key == key && s.key2 == key2) return s.id;
      if (s.key == 0 && s.key2 == 0) return insert(s, key, key2, std::string_view());
    }
  }
  uint32_t intern_long(std::string_view word, uint64_t key);
  static uint64_t long_key(std::string_view word);
  uint32_t insert(Slot& slot, uint64_t key, uint64_t key2, std::string_view long_word);
  void grow();

  std::vector<Slot> slots_;
  // Small to start with: prose has some thousands of distinct words, and a
  // table that stays in cache matters more than never growing.
  static constexpr int kInitialBits = 12;
  int shift_ = 64 - kInitialBits;  // 64 - log2(slots)
  size_t count_ = 0;
  // Long words by id (empty for short ones): arena[long_begin_[id] ..
  // long_begin_[id + 1]).
  std::string arena_;
  std::vector<uint32_t> long_begin_;
};

}  // namespace bv
