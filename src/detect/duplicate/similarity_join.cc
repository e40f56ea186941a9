#include "detect/duplicate/similarity_join.h"

#include <algorithm>
#include <span>

#include "detect/duplicate/huge_pages.h"

namespace bv {

namespace {

// Shared elements of two ascending sets.
uint32_t overlap(std::span<const uint32_t> a, std::span<const uint32_t> b) {
  uint32_t shared = 0;
  size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    if (a[i] < b[j]) ++i;
    else if (b[j] < a[i]) ++j;
    else { ++shared; ++i; ++j; }
  }
  return shared;
}

// How many of the first rarest shingles of a set of n must be indexed so
// that any set with similarity >= 3/4 shares one of them: n - ceil(3n/4) + 1.
size_t prefix_length(size_t n) { return n - (3 * n + 3) / 4 + 1; }

struct Posting {
  uint32_t set;
  uint32_t position;
};

}  // namespace

void similarity_join(ShingleSets& sets, uint32_t unique_ranks, SearchStats* stats,
                     const std::function<void(uint32_t, uint32_t, uint64_t, uint64_t)>& found) {
  size_t count = sets.begin.size() - 1;
  // Visit sets by size, so that every set probes the ones indexed before it
  // with a size no greater than its own.
  std::vector<uint32_t> by_size(count);
  {
    size_t largest = 0;
    for (size_t k = 0; k < count; ++k) largest = std::max(largest, sets.size_of(k));
    std::vector<uint32_t> start(largest + 2, 0);
    for (size_t k = 0; k < count; ++k) ++start[sets.size_of(k) + 1];
    for (size_t n = 1; n < start.size(); ++n) start[n] += start[n - 1];
    for (uint32_t k = 0; k < count; ++k) by_size[start[sets.size_of(k)]++] = k;
  }
  // Posting lists of the shared shingles (ranks from unique_ranks up), laid
  // out in one array; a shingle held by one set links nothing.
  size_t tokens = sets.distinct - unique_ranks;
  std::vector<uint32_t> list_begin(tokens + 1, 0);
  for (size_t k = 0; k < count; ++k) {
    auto s = sets[k];
    for (size_t i = 0, p = prefix_length(s.size()); i < p; ++i)
      if (s[i] >= unique_ranks) ++list_begin[s[i] - unique_ranks + 1];
  }
  for (size_t t = 1; t <= tokens; ++t) list_begin[t] += list_begin[t - 1];
  std::vector<Posting> postings;
  reserve_huge(postings, list_begin[tokens]);
  postings.resize(list_begin[tokens]);
  std::vector<uint32_t> live(list_begin.begin(), list_begin.end() - 1);  // first useful posting
  std::vector<uint32_t> fill = live;                                      // end of each list

  constexpr uint32_t kPruned = UINT32_MAX;
  std::vector<uint32_t> matches(count, 0);
  std::vector<uint32_t> touched;
  for (uint32_t x : by_size) {
    auto sx = sets[x];
    size_t nx = sx.size(), px = prefix_length(nx);
    for (size_t i = 0; i < px; ++i) {
      if (sx[i] < unique_ranks) continue;
      size_t t = sx[i] - unique_ranks;
      // Sets arrive by size, so one too small for this set is too small
      // for every later one: 4|y| < 3|x| means similarity < 3/4.
      while (live[t] < fill[t] && 4 * sets.size_of(postings[live[t]].set) < 3 * nx) ++live[t];
      for (uint32_t e = live[t]; e < fill[t]; ++e) {
        auto [y, j] = postings[e];
        uint32_t& m = matches[y];
        if (m == kPruned) continue;
        if (m == 0) touched.push_back(y);
        size_t ny = sets.size_of(y);
        // shared / (nx + ny - shared) >= 3/4 exactly when 7 * shared >=
        // 3 * (nx + ny). Shingles are in one global order, so whatever else
        // x and y share lies after position i in x and j in y.
        size_t needed = (3 * (nx + ny) + 6) / 7;
        if (m + std::min(nx - i, ny - j) >= needed) ++m;
        else m = kPruned;
      }
    }
    for (uint32_t y : touched) {
      if (matches[y] != kPruned) {
        auto sy = sets[y];
        uint64_t shared = overlap(sx, sy), joined = nx + sy.size() - shared;
        if (stats) ++stats->similarity_computations;
        if (4 * shared >= 3 * joined) found(x, y, shared, joined);
      }
      matches[y] = 0;
    }
    touched.clear();
    for (size_t i = 0; i < px; ++i)
      if (sx[i] >= unique_ranks) {
        size_t t = sx[i] - unique_ranks;
        postings[fill[t]++] = {x, static_cast<uint32_t>(i)};
      }
  }
}

}  // namespace bv
