#include "rules/duplicate/similarity_join.h"

#include <algorithm>
#include <bit>
#include <span>
#include <vector>

#include "common/huge_pages.h"

namespace bv {

namespace {

// How many first shingles of a set of n a set at least as large probes
// with: n - ceil(3n/4) + 1.
size_t probe_prefix(size_t n) { return n - (3 * n + 3) / 4 + 1; }

// How many first shingles of a set of n are indexed for the sets at least
// as large that come after it: n - ceil(6n/7) + 1.
size_t index_prefix(size_t n) { return n - (6 * n + 6) / 7 + 1; }

// The most frequent shingles are held as bits: when many sets repeat one
// text with small changes, nearly all they share is among them.
constexpr uint32_t kMaskWords = 2;
constexpr uint32_t kMaskBits = 64 * kMaskWords;

// A set as the join compares it, stored in visiting order.
struct Member {
  uint64_t mask[kMaskWords];  // its shingles among the kMaskBits most frequent
  const uint32_t* rest;       // its other shared shingles, ascending
  uint32_t rest_size;
  uint32_t size;  // every shingle, shared or not
};

// Shared elements of two ascending arrays. Which side steps ahead is
// computed rather than branched on, as it is anyone's guess.
[[gnu::always_inline]] inline uint32_t overlap(const uint32_t* a, size_t na, const uint32_t* b,
                                               size_t nb) {
  uint32_t shared = 0;
  size_t i = 0, j = 0;
  while (i < na && j < nb) {
    const uint32_t x = a[i], y = b[j];
    shared += x == y;
    i += x <= y;
    j += y <= x;
  }
  return shared;
}

// Compares two members exactly and keeps y when similar enough. Inlined
// into its callers, so that the population count takes whatever form the
// caller is compiled for.
[[gnu::always_inline]] inline void compare_members(const Member* members, uint32_t p, uint32_t q,
                                                   const std::vector<uint32_t>& by_size,
                                                   std::vector<JoinMatch>& matched) {
  const Member &x = members[p], &y = members[q];
  uint32_t shared = 0;
  for (uint32_t w = 0; w < kMaskWords; ++w)
    shared += uint32_t(__builtin_popcountll(x.mask[w] & y.mask[w]));
  shared += overlap(x.rest, x.rest_size, y.rest, y.rest_size);
  const uint32_t joined = x.size + y.size - shared;
  if (4 * uint64_t(shared) >= 3 * uint64_t(joined)) matched.push_back({by_size[q], shared, joined});
}

// Compares member p with every member marked in words [first, end) of
// `taken`, and clears them. Returns how many it compared.
[[gnu::always_inline]] inline size_t compare_marked_here(const Member* members, uint32_t p,
                                                         uint64_t* taken, size_t first, size_t end,
                                                         const std::vector<uint32_t>& by_size,
                                                         std::vector<JoinMatch>& matched) {
  size_t compared = 0;
  for (size_t w = first; w < end; ++w) {
    for (uint64_t bits = taken[w]; bits != 0; bits &= bits - 1) {
      compare_members(members, p, static_cast<uint32_t>(w * 64 + size_t(__builtin_ctzll(bits))),
                      by_size, matched);
      ++compared;
    }
    taken[w] = 0;
  }
  return compared;
}

#if defined(__x86_64__) && defined(__GNUC__)
// Most x86-64 processors count bits in one instruction, which the baseline
// the program is built for does not assume.
[[gnu::target("popcnt")]] size_t compare_marked_popcnt(const Member* members, uint32_t p,
                                                       uint64_t* taken, size_t first, size_t end,
                                                       const std::vector<uint32_t>& by_size,
                                                       std::vector<JoinMatch>& matched) {
  return compare_marked_here(members, p, taken, first, end, by_size, matched);
}
#endif

size_t compare_marked(const Member* members, uint32_t p, uint64_t* taken, size_t first, size_t end,
                      const std::vector<uint32_t>& by_size, std::vector<JoinMatch>& matched) {
#if defined(__x86_64__) && defined(__GNUC__)
  static const bool popcnt = __builtin_cpu_supports("popcnt");
  if (popcnt) return compare_marked_popcnt(members, p, taken, first, end, by_size, matched);
#endif
  return compare_marked_here(members, p, taken, first, end, by_size, matched);
}

// Sets in visiting order: by ascending size, so that every set probes the
// ones indexed before it with a size no greater than its own. A set without
// a shared shingle shares nothing with any other and is left out.
struct VisitingOrder {
  std::vector<uint32_t> by_size;     // set at each position
  std::vector<uint32_t> size_start;  // first position of each size and up
};

VisitingOrder visiting_order(const ShingleSets& sets) {
  VisitingOrder v;
  size_t largest = 0;
  for (size_t k = 0; k < sets.count(); ++k) largest = std::max(largest, sets.size_of(k));
  v.size_start.assign(largest + 2, 0);
  for (size_t k = 0; k < sets.count(); ++k)
    if (sets.shared_size(k) > 0) ++v.size_start[sets.size_of(k) + 1];
  for (size_t n = 1; n < v.size_start.size(); ++n) v.size_start[n] += v.size_start[n - 1];
  v.by_size.resize(v.size_start.back());
  std::vector<uint32_t> fill(v.size_start.begin(), v.size_start.end() - 1);
  for (uint32_t k = 0; k < sets.count(); ++k)
    if (sets.shared_size(k) > 0) v.by_size[fill[sets.size_of(k)]++] = k;
  return v;
}

// Each set as the join compares it, in visiting order: the most frequent
// shingles (the last ids, once ranked) as bits, the others as a list.
std::vector<Member> members_of(const ShingleSets& sets, const std::vector<uint32_t>& by_size) {
  const uint32_t frequent_from = sets.distinct > kMaskBits ? sets.distinct - kMaskBits : 0;
  std::vector<Member> members(by_size.size());
  for (uint32_t p = 0; p < by_size.size(); ++p) {
    const uint32_t k = by_size[p];
    const auto ids = sets[k];
    Member& m = members[p];
    m = Member{{}, ids.data(), 0, static_cast<uint32_t>(sets.size_of(k))};
    size_t i = ids.size();
    for (; i > 0 && ids[i - 1] >= frequent_from; --i) {
      const uint32_t bit = ids[i - 1] - frequent_from;
      m.mask[bit / 64] |= uint64_t(1) << (bit % 64);
    }
    m.rest_size = static_cast<uint32_t>(i);
  }
  return members;
}

// The shared shingles set k indexes, by position among its shared ones:
// its index prefix, less the shingles no other set holds, which come first.
size_t indexed_of(const ShingleSets& sets, uint32_t k) {
  const size_t prefix = index_prefix(sets.size_of(k)), alone = sets.alone[k];
  return prefix > alone ? prefix - alone : 0;
}

struct Posting {
  uint32_t position;  // of the set, in visiting order
  uint32_t at;        // of the shingle in that set, among all its shingles
};

constexpr uint32_t kNoBitmap = UINT32_MAX;

// The index the sets visited so far put their prefixes in: per shingle, a
// list of postings in visiting order, laid out once for all the sets will
// add, of which those from `live` to `fill` are still large enough; and for
// a shingle in the prefixes of many sets, a bitmap over the visiting
// positions as well, no larger than its list.
struct PrefixIndex {
  std::vector<Posting> postings;
  std::vector<uint32_t> live;  // per shingle: first posting still large enough
  std::vector<uint32_t> fill;  // per shingle: end of its list
  std::vector<uint32_t> bitmap_of;
  std::vector<uint64_t> bitmap;
  size_t bitmap_words = 0;

  PrefixIndex(const ShingleSets& sets, const std::vector<uint32_t>& by_size);

  bool has_bitmap(uint32_t t) const { return bitmap_of[t] != kNoBitmap; }
  const uint64_t* bits_of(uint32_t t) const {
    return bitmap.data() + size_t(bitmap_of[t]) * bitmap_words;
  }
  // Whether the live postings of shingle t are better taken from its
  // bitmap, being many for a window of `window` positions.
  bool bitmap_pays(uint32_t t, size_t window) const {
    return has_bitmap(t) && size_t(fill[t] - live[t]) * 8 >= window;
  }
  // Drops the postings of shingle t from sets before position `lo`, and
  // says whether its bitmap pays then.
  bool settle(uint32_t t, uint32_t lo, size_t window) {
    while (live[t] < fill[t] && postings[live[t]].position < lo) ++live[t];
    return bitmap_pays(t, window);
  }
  void add(uint32_t t, uint32_t p, uint32_t at) {
    postings[fill[t]++] = {p, at};
    if (has_bitmap(t))
      bitmap[size_t(bitmap_of[t]) * bitmap_words + p / 64] |= uint64_t(1) << (p % 64);
  }
};

PrefixIndex::PrefixIndex(const ShingleSets& sets, const std::vector<uint32_t>& by_size) {
  const size_t count = by_size.size(), tokens = sets.distinct;
  std::vector<uint32_t> list_begin(tokens + 1, 0);
  for (uint32_t k : by_size) {
    const auto ids = sets[k];
    for (size_t i = 0, n = indexed_of(sets, k); i < n; ++i) ++list_begin[ids[i] + 1];
  }
  bitmap_words = (count + 63) / 64;
  bitmap_of.assign(tokens, kNoBitmap);
  uint32_t bitmaps = 0;
  for (size_t t = 0; t < tokens; ++t)
    if (list_begin[t + 1] >= 64 && size_t(list_begin[t + 1]) * 64 >= count)
      bitmap_of[t] = bitmaps++;
  bitmap.assign(bitmaps * bitmap_words, 0);
  for (size_t t = 1; t <= tokens; ++t) list_begin[t] += list_begin[t - 1];
  reserve_huge(postings, list_begin[tokens]);
  postings.resize(list_begin[tokens]);
  live.assign(list_begin.begin(), list_begin.end() - 1);
  fill = live;
}

// What the probing set is compared with, and how.
struct Probe {
  uint32_t p;                    // its position
  std::span<const uint32_t> sx;  // its shared shingles, rarest first
  size_t nx, ux;                 // its size, and its shingles no other set holds
  size_t probed;                 // its shared shingles probed with
  uint32_t lo;                   // first position large enough to be similar
};

// Partners are marked in a bitmap over the window [lo, p) and compared
// exactly, each once. Returns how many were compared.
size_t probe_by_bitmap(const Probe& pr, const PrefixIndex& index, const Member* members,
                       const std::vector<uint32_t>& by_size, std::vector<uint64_t>& taken,
                       std::vector<JoinMatch>& matched) {
  const size_t window = pr.p - pr.lo;
  const size_t first_word = pr.lo / 64, end_word = (size_t(pr.p) + 63) / 64;
  for (size_t i = 0; i < pr.probed; ++i) {
    const uint32_t t = pr.sx[i];
    if (index.bitmap_pays(t, window)) {
      const uint64_t* bits = index.bits_of(t);
      for (size_t w = first_word; w < end_word; ++w) taken[w] |= bits[w];
    } else {
      for (uint32_t e = index.live[t]; e < index.fill[t]; ++e) {
        const uint32_t q = index.postings[e].position;
        taken[q / 64] |= uint64_t(1) << (q % 64);
      }
    }
  }
  if (first_word < end_word) taken[first_word] &= ~uint64_t(0) << (pr.lo % 64);
  return compare_marked(members, pr.p, taken.data(), first_word, end_word, by_size, matched);
}

constexpr uint32_t kPruned = UINT32_MAX;

// Partners are counted posting by posting, each dropped as soon as the
// shingles left to share cannot make up 3/4, and those left compared
// exactly. Returns how many were compared.
size_t probe_by_lists(const Probe& pr, const PrefixIndex& index, const Member* members,
                      const std::vector<uint32_t>& by_size, std::vector<uint32_t>& matches,
                      std::vector<uint32_t>& touched, std::vector<JoinMatch>& matched) {
  const size_t nx = pr.nx;
  for (size_t i = 0; i < pr.probed; ++i) {
    const uint32_t t = pr.sx[i];
    const size_t at_x = pr.ux + i;
    for (uint32_t e = index.live[t]; e < index.fill[t]; ++e) {
      const auto [q, at_y] = index.postings[e];
      uint32_t& m = matches[q];
      if (m == kPruned) continue;
      if (m == 0) touched.push_back(q);
      const size_t ny = members[q].size;
      // shared / (nx + ny - shared) >= 3/4 exactly when 7 * shared >=
      // 3 * (nx + ny). Shingles are in one global order, so whatever
      // else x and y share lies after this one in both.
      const size_t needed = (3 * (nx + ny) + 6) / 7;
      if (m + std::min(nx - at_x, ny - at_y) >= needed)
        ++m;
      else
        m = kPruned;
    }
  }
  size_t compared = 0;
  for (uint32_t q : touched) {
    if (matches[q] != kPruned) {
      compare_members(members, pr.p, q, by_size, matched);
      ++compared;
    }
    matches[q] = 0;
  }
  touched.clear();
  return compared;
}

}  // namespace

void similarity_join(
    const ShingleSets& sets, SearchStats* stats,
    const std::function<void(uint32_t x, std::span<const JoinMatch> matches)>& found) {
  const VisitingOrder order = visiting_order(sets);
  const std::vector<uint32_t>& by_size = order.by_size;
  const uint32_t count = static_cast<uint32_t>(by_size.size());
  if (count < 2) return;
  const std::vector<Member> members = members_of(sets, by_size);
  PrefixIndex index(sets, by_size);

  std::vector<uint32_t> matches(count, 0);
  std::vector<uint32_t> touched;
  std::vector<uint64_t> taken(index.bitmap_words, 0);  // candidates by position, in bitmap mode
  std::vector<JoinMatch> matched;                      // of the set probing
  for (uint32_t p = 0; p < count; ++p) {
    const uint32_t x = by_size[p];
    Probe pr{p, sets[x], sets.size_of(x), sets.alone[x], 0, 0};
    pr.probed = probe_prefix(pr.nx) > pr.ux ? probe_prefix(pr.nx) - pr.ux : 0;
    // Sets arrive by size, so one too small for this set is too small for
    // every later one: 4|y| < 3|x| means similarity < 3/4.
    pr.lo = std::min(p, order.size_start[(3 * pr.nx + 3) / 4]);
    bool by_bitmap = false;
    for (size_t i = 0; i < pr.probed; ++i) by_bitmap |= index.settle(pr.sx[i], pr.lo, p - pr.lo);

    const size_t compared =
        by_bitmap ? probe_by_bitmap(pr, index, members.data(), by_size, taken, matched)
                  : probe_by_lists(pr, index, members.data(), by_size, matches, touched, matched);
    if (stats) stats->similarity_computations += compared;
    if (!matched.empty()) {
      found(x, matched);
      matched.clear();
    }

    for (size_t i = 0, n = indexed_of(sets, x); i < n; ++i)
      index.add(pr.sx[i], p, static_cast<uint32_t>(pr.ux + i));
  }
}

}  // namespace bv
