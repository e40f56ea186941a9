#include "lsp_server/shingle_index.h"

#include <algorithm>

#include "common/hash_seed.h"
#include "rules/duplicate/for_each_word.h"

namespace bv::lsp {
namespace {

bool entry_less(const ShingleIndex::Entry& a, const ShingleIndex::Entry& b) {
  return a.shingle != b.shingle ? a.shingle < b.shingle : a.block < b.block;
}

// Files measured again are kept apart from the base until there are more
// than this many, or more than this many entries or an eighth of the base.
constexpr size_t kMostChangedFiles = 32;
constexpr size_t kMostChangedEntries = size_t(1) << 16;

}  // namespace

std::vector<uint64_t> hashed_shingles(std::string_view comparison_words, uint64_t seed) {
  std::vector<uint64_t> out;
  uint64_t a = 0, b = 0;
  size_t words = 0;
  for_each_word(comparison_words, [&](std::string_view w) {
    const uint64_t h = hash_bytes(w.data(), w.size(), seed);
    if (++words >= 3) out.push_back(mix64(mix64(mix64(seed ^ a) ^ b) + h));
    a = b;
    b = h;
  });
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

bool similar_sets(std::span<const uint64_t> x, std::span<const uint64_t> y) {
  if (x.empty() || y.empty()) return false;
  // shared / (|x| + |y| - shared) >= 3/4 needs 7 shared >= 3 (|x| + |y|),
  // which no smaller set allows when its size is below that.
  const uint64_t needed = (3 * (uint64_t(x.size()) + y.size()) + 6) / 7;
  if (needed > std::min(x.size(), y.size())) return false;
  uint64_t shared = 0;
  size_t i = 0, j = 0;
  while (i < x.size() && j < y.size()) {
    if (x[i] < y[j]) {
      ++i;
    } else if (y[j] < x[i]) {
      ++j;
    } else {
      ++shared;
      ++i;
      ++j;
    }
  }
  return 4 * shared >= 3 * (x.size() + y.size() - shared);
}

const ShingleIndex::Entry* ShingleIndex::lower(const std::vector<Entry>& entries,
                                               uint64_t shingle) {
  return std::lower_bound(entries.data(), entries.data() + entries.size(), shingle,
                          [](const Entry& e, uint64_t s) { return e.shingle < s; });
}

void ShingleIndex::assign(std::vector<Entry> entries, size_t files) {
  std::sort(entries.begin(), entries.end(), entry_less);
  base_ = std::move(entries);
  base_.shrink_to_fit();
  stale_.assign(files, 0);
  changed_.clear();
  changed_entries_ = 0;
}

void ShingleIndex::replace_file(uint32_t file, std::vector<Entry> entries) {
  std::sort(entries.begin(), entries.end(), entry_less);
  if (file >= stale_.size()) stale_.resize(size_t(file) + 1, 0);
  stale_[file] = 1;
  auto it = std::find_if(changed_.begin(), changed_.end(),
                         [&](const auto& c) { return c.first == file; });
  if (it == changed_.end()) {
    changed_.emplace_back(file, std::vector<Entry>());
    it = changed_.end() - 1;
  }
  changed_entries_ -= it->second.size();
  changed_entries_ += entries.size();
  it->second = std::move(entries);
  if (changed_.size() > kMostChangedFiles ||
      changed_entries_ > std::max(kMostChangedEntries, base_.size() / 8))
    fold();
}

// One sorted base again: the entries of unchanged files merged with those
// of the changed ones, in time linear in the entries.
void ShingleIndex::fold() {
  std::vector<Entry> changed;
  changed.reserve(changed_entries_);
  for (auto& [file, entries] : changed_)
    changed.insert(changed.end(), entries.begin(), entries.end());
  std::sort(changed.begin(), changed.end(), entry_less);
  const size_t kept = size_t(std::count_if(base_.begin(), base_.end(),
                                           [&](const Entry& e) { return !stale_[e.block.file]; }));
  std::vector<Entry> merged;
  merged.reserve(kept + changed.size());
  auto b = base_.begin();
  for (const Entry& c : changed) {
    for (; b != base_.end() && entry_less(*b, c); ++b)
      if (!stale_[b->block.file]) merged.push_back(*b);
    merged.push_back(c);
  }
  for (; b != base_.end(); ++b)
    if (!stale_[b->block.file]) merged.push_back(*b);
  base_ = std::move(merged);
  std::fill(stale_.begin(), stale_.end(), 0);
  changed_.clear();
  changed_entries_ = 0;
}

size_t ShingleIndex::bytes() const {
  size_t out = base_.capacity() * sizeof(Entry) + stale_.capacity();
  for (const auto& [file, entries] : changed_) out += entries.capacity() * sizeof(Entry);
  return out;
}

}  // namespace bv::lsp
