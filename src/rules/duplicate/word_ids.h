// Dense ids for words, in order of first appearance. A word of up to
// fifteen bytes is its own key, packed into two integers with its length, so
// finding it needs no string comparison; longer words are keyed by a hash
// and compared with a copy kept in an arena. Keys are placed by a hash keyed
// with the process's seed, so that no choice of words crowds one slot; the
// ids do not depend on it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/bytes.h"
#include "common/hash_seed.h"
#include "common/probe_table.h"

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
    uint64_t key = 0, key2 = 0;
    uint64_t hash = 0;           // whose top bits pick the slot
    std::string_view long_word;  // empty for words of up to fifteen bytes
  };
  Key key_of(std::string_view text, size_t start, size_t size) const {
    if (size > 15) {
      const std::string_view word = text.substr(start, size);
      const uint64_t key = long_key(word);
      return {key, 0, hash_short(key), word};
    }
    if (size <= 7) {
      const uint64_t key = pack(text, start, size);
      return {key, 0, hash_short(key), {}};
    }
    uint64_t key;
    __builtin_memcpy(&key, text.data() + start, 8);
    const uint64_t key2 = (size > 8 ? pack(text, start + 8, size - 8) : 0) | kSecondHalf;
    return {key, key2, hash_two(key, key2), {}};
  }
  void prefetch(const Key& k) const { table_.prefetch(k.hash); }
  uint32_t intern(const Key& k) {
    return k.long_word.empty() ? intern_short(k.key, k.key2, k.hash)
                               : intern_long(k.long_word, k.key, k.hash);
  }

  size_t size() const { return table_.size(); }

  // The id here of every word of `other`, by its id there. The words this
  // table lacks are added in the order of their ids there, so interning
  // texts in two tables and then adding the second to the first gives
  // every word the id interning them all in the first would have.
  std::vector<uint32_t> add(const WordIds& other);

  // Slots passed over before the one that answered, over all lookups: what
  // the tests of hostile words measure.
  uint64_t probe_steps() const { return table_.probe_steps(); }

  // Probes longer than this grow the table.
  static constexpr size_t kProbeBound = kLongProbe;

 private:
  // Both keys 0 is an empty slot. A word of up to seven bytes has its
  // length in the top byte of `key` and `key2` 0; one of eight to fifteen
  // has its first eight bytes in `key` and the rest, with their length and
  // kSecondHalf, in `key2`; a longer word's `key` is its hash with the top
  // byte clear but never 0, and `key2` 0.
  struct Slot {
    uint64_t key;
    uint64_t key2;
    uint32_t id;
    bool empty() const { return key == 0 && key2 == 0; }
  };
  static constexpr uint64_t kSecondHalf = uint64_t(1) << 63;

  // Bytes text[start, start + size) (1 <= size <= 7) with the size above them.
  static uint64_t pack(std::string_view text, size_t start, size_t size) {
    return load_low_bytes(text, start, size) | uint64_t(size) << 56;
  }

  // Hashes keyed with the seed and mixed through every bit, whose top bits
  // pick the slot: one mix for a word in one integer, two for one in two.
  uint64_t hash_short(uint64_t key) const { return mix64(key ^ seed_); }
  uint64_t hash_two(uint64_t key, uint64_t key2) const { return mix64(mix64(key ^ seed_) ^ key2); }
  uint64_t hash_of(uint64_t key, uint64_t key2) const {
    return key2 == 0 ? hash_short(key) : hash_two(key, key2);
  }
  auto hash_of_slot() const {
    return [this](const Slot& s) { return hash_of(s.key, s.key2); };
  }

  uint32_t intern_short(uint64_t key, uint64_t key2, uint64_t hash) {
    Slot& s = table_.probe(
        hash, [&](const Slot& h) { return h.key == key && h.key2 == key2; }, hash_of_slot());
    return s.empty() ? insert(s, key, key2, std::string_view()) : s.id;
  }
  uint32_t intern_long(std::string_view word, uint64_t key, uint64_t hash);
  uint64_t long_key(std::string_view word) const;
  uint32_t insert(Slot& slot, uint64_t key, uint64_t key2, std::string_view long_word);

  uint64_t seed_;
  // Small to start with: prose has some thousands of distinct words, and a
  // table that stays in cache matters more than never growing.
  static constexpr size_t kInitialSlots = size_t(1) << 12;
  ProbeTable<Slot> table_;
  // Long words by id (empty for short ones): arena[long_begin_[id] ..
  // long_begin_[id + 1]).
  std::string arena_;
  std::vector<uint32_t> long_begin_;
};

}  // namespace bv
