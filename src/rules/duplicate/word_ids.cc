#include "rules/duplicate/word_ids.h"

#include "rules/duplicate/id_table.h"

namespace bv {

WordIds::WordIds() : seed_(hash_seed()), slots_(size_t(1) << kInitialBits), long_begin_{0} {}

uint64_t WordIds::long_key(std::string_view word) const {
  const uint64_t key = hash_bytes(word.data(), word.size(), seed_) & ((uint64_t(1) << 56) - 1);
  return key == 0 ? 1 : key;
}

uint32_t WordIds::intern_long(std::string_view word, uint64_t key, uint64_t hash) {
  if ((count_ + 1) * 5 > slots_.size() * 4) grow();
  const size_t mask = slots_.size() - 1;
  size_t steps = 0;
  for (size_t i = home(hash);; i = (i + 1) & mask, ++steps) {
    Slot& s = slots_[i];
    if (s.key == 0 && s.key2 == 0) {
      probe_steps_ += steps;
      return insert(s, key, 0, word);
    }
    if (s.key == key && s.key2 == 0) {
      const std::string_view held(arena_.data() + long_begin_[s.id],
                                  long_begin_[s.id + 1] - long_begin_[s.id]);
      if (held == word) {
        probe_steps_ += steps;
        return s.id;
      }
    }
    if (steps == kProbeBound && long_probe()) return intern_long(word, key, hash);
  }
}

bool WordIds::long_probe() {
  if (count_ * 4 < slots_.size()) return false;
  probe_steps_ += kProbeBound;
  grow();
  return true;
}

uint32_t WordIds::insert(Slot& slot, uint64_t key, uint64_t key2, std::string_view long_word) {
  const uint32_t id = static_cast<uint32_t>(count_++);
  slot = Slot{key, key2, id};
  arena_ += long_word;
  long_begin_.push_back(static_cast<uint32_t>(arena_.size()));
  return id;
}

std::vector<uint32_t> WordIds::add(const WordIds& other) {
  std::vector<const Slot*> by_id(other.count_);
  for (const Slot& s : other.slots_)
    if (s.key != 0 || s.key2 != 0) by_id[s.id] = &s;
  std::vector<uint32_t> here(other.count_);
  for (uint32_t id = 0; id < other.count_; ++id) {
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

void WordIds::grow() {
  std::vector<Slot> old(slots_.size() * 2);
  old.swap(slots_);
  --shift_;
  const size_t mask = slots_.size() - 1;
  for (const Slot& s : old) {
    if (s.key == 0 && s.key2 == 0) continue;
    size_t i = home(hash_of(s.key, s.key2));
    while (slots_[i].key != 0 || slots_[i].key2 != 0) i = (i + 1) & mask;
    slots_[i] = s;
  }
}

}  // namespace bv
