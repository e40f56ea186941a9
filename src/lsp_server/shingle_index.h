// The three-word shingles of the blocks a folder hands to the duplicate
// rule, kept from edit to edit so that the blocks an edited block may be
// similar to are found without comparing it with every block.
//
// A shingle is a keyed 64-bit hash of three consecutive comparison words;
// the hash value is the one global order of shingles. Two sets x, y with
// Jaccard similarity of at least 3/4 share at least ceil(3|x|/4) shingles,
// so they share one among the first |x| - ceil(3|x|/4) + 1 of x and the
// first |y| - ceil(3|y|/4) + 1 of y (the prefix filter): only those
// prefixes are indexed and probed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

namespace bv::lsp {

// A block of a folder: its file's index and its index among the file's
// blocks. Ordered as the folder's blocks are.
struct BlockId {
  uint32_t file = 0;
  uint32_t block = 0;
  friend auto operator<=>(const BlockId&, const BlockId&) = default;
};

// The distinct shingles of a comparison text (words joined by spaces),
// hashed with `seed`, ascending. A text of fewer than three words has none.
std::vector<uint64_t> hashed_shingles(std::string_view comparison_words, uint64_t seed);

// How many of the first shingles of a set of `n` are indexed and probed.
inline size_t prefix_length(size_t n) { return n == 0 ? 0 : n - (3 * n + 3) / 4 + 1; }

// Whether two ascending sets have shared / union >= 3/4.
bool similar_sets(std::span<const uint64_t> x, std::span<const uint64_t> y);

// Which blocks hold each shingle among their prefixes: one sorted flat
// array for the blocks as loaded, and a few sorted arrays, one per file,
// for the files measured again since, folded into the first when they grow.
class ShingleIndex {
 public:
  struct Entry {
    uint64_t shingle = 0;
    BlockId block;
  };

  // Starts over with `entries`, in any order, for `files` files.
  void assign(std::vector<Entry> entries, size_t files);

  // Replaces every entry of `file` by `entries` (all of that file's).
  void replace_file(uint32_t file, std::vector<Entry> entries);

  // Calls f(block) for each block whose prefix holds `shingle`.
  template <class F>
  void for_each(uint64_t shingle, F&& f) const {
    for (const Entry* e = lower(base_, shingle); e != base_.data() + base_.size(); ++e) {
      if (e->shingle != shingle) break;
      if (!stale_[e->block.file]) f(e->block);
    }
    for (const auto& [file, entries] : changed_)
      for (const Entry* e = lower(entries, shingle); e != entries.data() + entries.size(); ++e) {
        if (e->shingle != shingle) break;
        f(e->block);
      }
  }

  size_t bytes() const;

 private:
  static const Entry* lower(const std::vector<Entry>& entries, uint64_t shingle);
  void fold();

  std::vector<Entry> base_;     // by shingle, then block
  std::vector<uint8_t> stale_;  // per file: its entries in base_ are out of date
  // The files measured since base_ was made, each with all its entries.
  std::vector<std::pair<uint32_t, std::vector<Entry>>> changed_;
  size_t changed_entries_ = 0;
};

}  // namespace bv::lsp
