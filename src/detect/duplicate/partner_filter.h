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
// `texts`. A text is set aside only when that is impossible: each window's
// hash lands in one of some million buckets counting windows up to two, and
// a text whose windows in buckets counting two or more (which cover every
// shingle another text shares with it) are fewer than three times those in
// buckets it alone fills (each a shingle no other text holds) fails
// 4 |x ∩ y| >= 3 |x ∪ y| for every y. Collisions only keep more texts.
// `windows` is the number of windows of all texts, a size hint; the work is
// shared out among `threads` threads (0: one per processor).
PossiblePartners texts_with_possible_partners(const std::vector<std::string_view>& texts,
                                              uint64_t windows, unsigned threads = 0);

}  // namespace bv
