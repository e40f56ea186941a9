#include "detect/duplicate/partner_filter.h"

#include <algorithm>
#include <bit>

#include "detect/duplicate/huge_pages.h"
#include "detect/duplicate/id_table.h"
#include "detect/duplicate/parallel.h"
#include "detect/duplicate/similarity_edges.h"
#include "detect/duplicate/word_ids.h"

namespace bv {

namespace {

// Counting in buckets of their own costs each thread fresh memory, which
// is only worth it for many windows.
constexpr uint64_t kWindowsPerThread = uint64_t(1) << 22;

// Calls f(bucket) for each three-word window of `text`, the bucket being the
// top bits of a hash of its words in order: equal word triples always land
// in one bucket.
template <class F>
void for_each_window_bucket(std::string_view text, int shift, F&& f) {
  uint64_t a = 0, b = 0;
  size_t words = 0;
  for_each_word(text, [&](std::string_view w) {
    const WordIds::Key key = WordIds::key_of(text, size_t(w.data() - text.data()), w.size());
    const uint64_t c = (key.key ^ key.key2 * 0xc2b2ae3d27d4eb4fULL) * 0x9e3779b97f4a7c15ULL;
    if (++words >= 3) f(((a ^ std::rotl(b, 21) ^ std::rotl(c, 42)) * 0xd6e8feb86659fd93ULL) >> shift);
    a = b;
    b = c;
  });
}

// Which of 64 buckets hold one window, and which two or more: a bit each,
// side by side so that both are read at once.
struct Buckets {
  uint64_t once, again;
};

void add(Buckets* buckets, uint32_t bucket) {
  const uint64_t bit = uint64_t(1) << (bucket & 63);
  Buckets& b = buckets[bucket >> 6];
  b.again |= b.once & bit;
  b.once |= bit;
}

bool crowded(const Buckets* buckets, uint32_t bucket) {
  return buckets[bucket >> 6].again >> (bucket & 63) & 1;
}

}  // namespace

PossiblePartners texts_with_possible_partners(const std::vector<std::string_view>& texts,
                                              uint64_t windows, unsigned threads) {
  // Four to eight buckets a window, so that few windows share one by chance.
  const uint64_t buckets =
      std::bit_ceil(std::clamp<uint64_t>(windows * 4, 1 << 16, uint64_t(1) << 32));
  const int shift = 64 - std::countr_zero(buckets);
  const size_t words = size_t(buckets / 64);

  // Each of a few ranges of texts counts its windows into buckets of its
  // own, keeping the bucket of each window; the buckets are then added
  // together.
  const auto by_size = [&](size_t k) { return texts[k].size() + 1; };
  constexpr size_t kMostCounting = 4;
  const size_t ranges = std::min(ranges_for(windows, kWindowsPerThread, threads), kMostCounting);
  const std::vector<size_t> bounds = balanced_ranges(texts.size(), ranges, by_size);
  std::vector<ZeroedArray<Buckets>> counted;
  counted.reserve(ranges);
  for (size_t r = 0; r < ranges; ++r) counted.emplace_back(words);
  std::vector<std::vector<uint32_t>> bucket_of(ranges);
  std::vector<uint32_t> windows_of(texts.size());
  parallel_for(threads, ranges, [&](size_t r) {
    Buckets* mine = counted[r].begin();
    std::vector<uint32_t>& at = bucket_of[r];
    reserve_huge(at, windows / ranges + 1024);
    for (size_t k = bounds[r]; k < bounds[r + 1]; ++k) {
      const size_t before = at.size();
      for_each_window_bucket(texts[k], shift, [&](uint64_t bucket) {
        add(mine, static_cast<uint32_t>(bucket));
        at.push_back(static_cast<uint32_t>(bucket));
      });
      windows_of[k] = static_cast<uint32_t>(at.size() - before);
    }
  });
  Buckets* all = counted[0].begin();
  for (size_t r = 1; r < ranges; ++r) {
    const Buckets* other = counted[r].begin();
    for (size_t k = 0; k < words; ++k) {
      all[k].again |= other[k].again | (all[k].once & other[k].once);
      all[k].once |= other[k].once;
    }
    counted[r] = {};
  }

  // A text x and any y with 4 |x ∩ y| >= 3 |x ∪ y| have |x ∩ y| >= 3 |x \ y|.
  // Every shingle of x ∩ y has a window in a crowded bucket, and every
  // window alone in its bucket is a shingle of x \ y, each a different one.
  std::vector<std::vector<uint32_t>> kept(ranges);
  std::vector<uint64_t> kept_windows(ranges, 0);
  parallel_for(threads, ranges, [&](size_t r) {
    const uint32_t* at = bucket_of[r].data();
    for (size_t k = bounds[r]; k < bounds[r + 1]; ++k) {
      uint64_t in_crowded = 0;
      const uint32_t n = windows_of[k];
      for (uint32_t w = 0; w < n; ++w) in_crowded += crowded(all, at[w]);
      at += n;
      if (in_crowded >= 3 * (n - in_crowded)) {
        kept[r].push_back(static_cast<uint32_t>(k));
        kept_windows[r] += n;
      }
    }
  });
  PossiblePartners out;
  for (size_t r = 0; r < ranges; ++r) {
    out.texts.insert(out.texts.end(), kept[r].begin(), kept[r].end());
    out.windows += kept_windows[r];
  }
  return out;
}

}  // namespace bv
