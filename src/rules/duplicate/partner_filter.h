// A quick, exact test of which texts may have a partner at three quarters
// similarity, run before the costly shingle sets are built: most prose shares
// few word triples with any other text, and such a text can be set aside
// without interning a word of it.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace bv {

struct PossiblePartners {
  std::vector<uint32_t> texts;  // indices of the texts kept, ascending
  uint64_t windows = 0;         // their three-word windows
};

// The texts (words joined by single spaces) that may have a Jaccard
// similarity of at least 3/4 over three-word shingles with another of
// `texts`. A text is set aside only when that is impossible. Each window is
// hashed to a bucket (four to eight buckets a window), and a bucket counts
// the texts with windows in it up to two. Every shingle x shares with some
// y has a window in a bucket counting two, and each bucket only x put
// windows in holds a shingle no other text holds; so when the windows of x
// in the first are fewer than three times the second, 4 |x ∩ y| < 3 |x ∪ y|
// for every y. A text that only repeats its own windows is set aside
// however long it is. A collision of hashes only keeps more texts.
// `windows_of` holds the number of windows of each text (its words less
// two). The work is shared out among the current executor's threads, with
// the same result whatever their number.
PossiblePartners texts_with_possible_partners(const std::vector<std::string_view>& texts,
                                              const std::vector<uint32_t>& windows_of);

}  // namespace bv
