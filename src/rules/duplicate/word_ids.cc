/*
 * Interns words over fifteen bytes, stores new slots and merges another table's words into this
 * one. A long word's key is its seeded hash cut to 56 bits, so a match also compares the bytes
 * kept in the arena. A new id is the table's size before insertion. Each insertion appends the
 * word to the arena (nothing for short words) and records where it ends.
 */
#include "rules/duplicate/word_ids.h"

namespace bv {

WordIds::WordIds() : seed_(hash_seed()), table_(kInitialSlots), long_begin_{0} {}

uint64_t WordIds::long_key(std::string_view word) const {
  const uint64_t key = hash_bytes(word.data(), word.size(), seed_) & ((uint64_t(1) << 56) - 1);
  // 0 becomes 1, as both keys 0 mark an empty slot.
  return key == 0 ? 1 : key;
}

uint32_t WordIds::intern_long(std::string_view word, uint64_t key, uint64_t hash) {
  Slot& s = table_.probe(
      hash,
      [&](const Slot& h) {
        return h.key == key && h.key2 == 0 &&
               std::string_view(arena_.data() + long_begin_[h.id],
                                long_begin_[h.id + 1] - long_begin_[h.id]) == word;
      },
      hash_of_slot());
  return s.empty() ? insert(s, key, 0, word) : s.id;
}

uint32_t WordIds::insert(Slot& slot, uint64_t key, uint64_t key2, std::string_view long_word) {
  const uint32_t id = static_cast<uint32_t>(table_.size());
  slot = Slot{key, key2, id};
  table_.filled();
  arena_ += long_word;
  long_begin_.push_back(static_cast<uint32_t>(arena_.size()));
  return id;
}

std::vector<uint32_t> WordIds::add(const WordIds& other) {
  const size_t count = other.size();
  // The other table's slots indexed by id, so its words are added in the order it first met them.
  std::vector<const Slot*> by_id(count);
  for (const Slot& s : other.table_)
    if (!s.empty()) by_id[s.id] = &s;
  std::vector<uint32_t> here(count);
  for (uint32_t id = 0; id < count; ++id) {
    const Slot& s = *by_id[id];
    const uint32_t from = other.long_begin_[id], to = other.long_begin_[id + 1];
    if (from == to) {
      here[id] = intern_short(s.key, s.key2, hash_of(s.key, s.key2));
    } else {
      // Keyed again here, in case the other table has another seed.
      const std::string_view word = std::string_view(other.arena_).substr(from, to - from);
      const uint64_t key = long_key(word);
      here[id] = intern_long(word, key, hash_short(key));
    }
  }
  return here;
}

}  // namespace bv
