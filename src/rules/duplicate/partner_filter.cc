#include "rules/duplicate/partner_filter.h"

#include <algorithm>
#include <bit>
#include <memory>

#include "common/bytes.h"
#include "common/hash_seed.h"
#include "common/huge_pages.h"
#include "common/invariant.h"
#include "common/parallel.h"
#include "rules/duplicate/for_each_word.h"
#include "rules/duplicate/id_table.h"

namespace bv {

namespace {

constexpr uint64_t kWindowsPerThread = uint64_t(1) << 17;

// A hash of the word text[start, start + size), keyed with `seed`: its
// bytes themselves, mixed, for words of up to eight bytes, which most are.
uint64_t word_hash(std::string_view text, size_t start, size_t size, uint64_t seed) {
  if (size > 8) return hash_bytes(text.data() + start, size, seed);
  return mix64(load_low_bytes(text, start, size) ^ seed);
}

// Calls f(bucket) for each three-word window of `text` (words joined by
// spaces), the bucket being the top bits of a hash of its words in order:
// equal word triples always land in one bucket.
template <class F>
void for_each_window_bucket(std::string_view text, int shift, uint64_t seed, F&& f) {
  uint64_t a = 0, b = 0;
  size_t words = 0;
  for_each_word(text, [&](std::string_view w) {
    const size_t start = size_t(w.data() - text.data());
    const uint64_t c = word_hash(text, start, w.size(), seed);
    if (++words >= 3)
      f(((a ^ std::rotl(b, 21) ^ std::rotl(c, 42)) * 0xd6e8feb86659fd93ULL) >> shift);
    a = b;
    b = c;
  });
}

// Which of 64 buckets hold windows of one text, and which of two or more: a
// bit each, side by side so that both are read at once.
struct Buckets {
  uint64_t once, again;
};

// How many windows ahead a bucket is prefetched: windows lie all over the
// buckets' memory.
constexpr size_t kAhead = 16;

// A window's bucket, with this bit set on the first window of its text
// that lands there.
constexpr uint32_t kFirstOfText = uint32_t(1) << 31;

// Counts the text whose windows' buckets are `at` .. `end`, in two passes so
// that its own windows never count as another text's: the first marks the
// buckets that texts before it hold, the second adds its own, marking each
// window that finds its bucket not yet held. A bucket that no other text
// holds is held first by the first of its windows there.
void add_text(Buckets* buckets, uint32_t* at, uint32_t* end, const uint32_t* limit) {
  for (const uint32_t* w = at; w < end; ++w) {
    if (limit - w > ptrdiff_t(kAhead)) __builtin_prefetch(&buckets[w[kAhead] >> 6], 1);
    Buckets& b = buckets[*w >> 6];
    b.again |= b.once & uint64_t(1) << (*w & 63);
  }
  for (uint32_t* w = at; w < end; ++w) {
    Buckets& b = buckets[*w >> 6];
    const uint32_t held = static_cast<uint32_t>(b.once >> (*w & 63)) & 1;
    b.once |= uint64_t(1) << (*w & 63);
    *w |= (held ^ 1) << 31;
  }
}

uint32_t crowded(const Buckets* buckets, uint32_t bucket) {
  return static_cast<uint32_t>(buckets[bucket >> 6].again >> (bucket & 63)) & 1;
}

}  // namespace

PossiblePartners texts_with_possible_partners(const std::vector<std::string_view>& texts,
                                              const std::vector<uint32_t>& windows_of) {
  // Where each text's windows go in one array.
  std::vector<uint64_t> first(texts.size() + 1, 0);
  for (size_t k = 0; k < texts.size(); ++k) first[k + 1] = first[k] + windows_of[k];
  const uint64_t windows = first.back();
  const uint64_t seed = hash_seed();
  // Four to eight buckets a window, so that few windows share one by chance;
  // a bucket's number leaves the top bit free for kFirstOfText.
  const uint64_t buckets =
      std::bit_ceil(std::clamp<uint64_t>(windows * 4, 1 << 16, uint64_t(1) << 31));
  const int shift = 64 - std::countr_zero(buckets);
  const size_t words = size_t(buckets / 64);

  // Ranges of texts find the bucket of each of their windows on threads of
  // their own, and the buckets are then counted in one pass.
  const size_t ranges = ranges_for(windows, kWindowsPerThread);
  const std::vector<size_t> bounds =
      balanced_ranges(texts.size(), ranges, [&](size_t k) { return windows_of[k] + 1; });
  auto bucket_of = huge_array<uint32_t>(windows);
  parallel_for(ranges, [&](size_t r) {
    for (size_t k = bounds[r]; k < bounds[r + 1]; ++k) {
      uint32_t* at = bucket_of.get() + first[k];
      uint32_t* const end = bucket_of.get() + first[k + 1];
      for_each_window_bucket(texts[k], shift, seed, [&](uint64_t bucket) {
        if (at == end) invariant_broken("a text has more windows than it was said to");
        *at++ = static_cast<uint32_t>(bucket);
      });
      if (at != end) invariant_broken("a text has fewer windows than it was said to");
    }
  });
  ZeroedArray<Buckets> counted(words);
  Buckets* all = counted.begin();
  for (size_t k = 0; k < texts.size(); ++k)
    add_text(all, bucket_of.get() + first[k], bucket_of.get() + first[k + 1],
             bucket_of.get() + windows);

  // A text x and any y with 4 |x ∩ y| >= 3 |x ∪ y| have |x ∩ y| >= 3 |x \ y|.
  // Every shingle of x ∩ y has a window in a crowded bucket, so there are
  // no more of them than x has windows there; and every bucket that only x
  // put windows in holds a shingle of x \ y, each bucket a different one.
  // A text whose windows repeat only among themselves fills no crowded
  // bucket, however many windows it has.
  std::vector<std::vector<uint32_t>> kept(ranges);
  std::vector<uint64_t> kept_windows(ranges, 0);
  parallel_for(ranges, [&](size_t r) {
    const uint32_t* const limit = bucket_of.get() + first[bounds[r + 1]];
    for (size_t k = bounds[r]; k < bounds[r + 1]; ++k) {
      uint64_t in_crowded = 0, own_buckets = 0;
      // Without branches: whether a bucket is crowded is as good as random.
      for (uint64_t w = first[k]; w < first[k + 1]; ++w) {
        if (limit - (bucket_of.get() + w) > ptrdiff_t(kAhead))
          __builtin_prefetch(&all[(bucket_of[w + kAhead] & ~kFirstOfText) >> 6]);
        const uint32_t is_crowded = crowded(all, bucket_of[w] & ~kFirstOfText);
        in_crowded += is_crowded;
        own_buckets += (is_crowded ^ 1) & (bucket_of[w] >> 31);
      }
      const uint64_t n = windows_of[k];
      if (in_crowded >= 3 * own_buckets) {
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
