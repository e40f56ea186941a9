// Dense ids for words, in order of first appearance. A word of up to seven
// bytes is its own key, packed into an integer with its length, so finding
// it needs no string comparison; longer words are keyed by a hash and
// compared with a copy kept in an arena.
#pragma once

#include <bit>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace bv {

class WordIds {
 public:
  WordIds();

  // The id of the `size` bytes at text[start], a word of `text`.
  uint32_t intern(std::string_view text, size_t start, size_t size) {
    if (size > 7) return intern_long(text.substr(start, size));
    const uint64_t key = pack(text, start, size);
    if ((count_ + 1) * 5 > slots_.size() * 4) grow();
    const size_t mask = slots_.size() - 1;
    for (size_t i = home(key);; i = (i + 1) & mask) {
      Slot& s = slots_[i];
      if (s.key == key) return s.id;
      if (s.key == 0) return insert(s, key, std::string_view());
    }
  }

  size_t size() const { return count_; }

 private:
  // key 0 is an empty slot: a packed key has its length in the top byte, and
  // a long word's key has the top byte clear but is never 0.
  struct Slot {
    uint64_t key = 0;
    uint32_t id = 0;
  };

  // Bytes text[start, start + size) (size <= 7) with the size above them.
  static uint64_t pack(std::string_view text, size_t start, size_t size) {
    uint64_t bytes = 0;
    if constexpr (std::endian::native == std::endian::little) {
      if (start + 8 <= text.size()) {
        __builtin_memcpy(&bytes, text.data() + start, 8);
      } else if (text.size() >= 8) {
        // Near the end: the eight bytes that end the text hold the word.
        __builtin_memcpy(&bytes, text.data() + text.size() - 8, 8);
        bytes >>= 8 * (start + 8 - text.size());
      } else {
        for (size_t k = 0; k < size; ++k)
          bytes |= uint64_t(static_cast<uint8_t>(text[start + k])) << (8 * k);
      }
      bytes &= (uint64_t(1) << (8 * size)) - 1;
    } else {
      for (size_t k = 0; k < size; ++k)
        bytes |= uint64_t(static_cast<uint8_t>(text[start + k])) << (8 * k);
    }
    return bytes | uint64_t(size) << 56;
  }

  // Multiplicative hashing: the top bits of the product pick the slot.
  size_t home(uint64_t key) const { return size_t((key * 0x9e3779b97f4a7c15ULL) >> shift_); }
  uint32_t intern_long(std::string_view word);
  uint32_t insert(Slot& slot, uint64_t key, std::string_view long_word);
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
