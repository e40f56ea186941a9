#include "unicode/normalize.h"

#include <algorithm>
#include <cstdint>

#include "unicode/tables.h"

namespace bv::unicode {
namespace {

// Hangul syllables are composed and decomposed by arithmetic.
constexpr char32_t kSBase = 0xAC00, kLBase = 0x1100, kVBase = 0x1161, kTBase = 0x11A7;
constexpr char32_t kLCount = 19, kVCount = 21, kTCount = 28, kNCount = kVCount * kTCount,
                   kSCount = kLCount * kNCount;

uint8_t combining_class(char32_t c) {
  return c < 0x110000 ? tables::kNormProps[tables::norm_record(c)].ccc : 0;
}

constexpr size_t kMaxDecomposition = std::max<size_t>(tables::kLongestDecomposition, 3);

// Writes the full compatibility decomposition of c at out; returns its length.
size_t decompose(char32_t c, char32_t* out) {
  if (c - kSBase < kSCount) {
    const char32_t s = c - kSBase;
    out[0] = kLBase + s / kNCount;
    out[1] = kVBase + (s % kNCount) / kTCount;
    if (s % kTCount == 0) return 2;
    out[2] = kTBase + s % kTCount;
    return 3;
  }
  if (c >= 0x110000) {
    out[0] = c;
    return 1;
  }
  const tables::NormProps& p = tables::kNormProps[tables::norm_record(c)];
  if (p.length == 0) {
    out[0] = c;
    return 1;
  }
  std::copy_n(tables::kDecompositions + p.offset, p.length, out);
  return p.length;
}

// The primary composite of a pair, or 0.
char32_t compose(char32_t first, char32_t second) {
  if (first - kLBase < kLCount && second - kVBase < kVCount)
    return kSBase + ((first - kLBase) * kVCount + (second - kVBase)) * kTCount;
  if (first - kSBase < kSCount && (first - kSBase) % kTCount == 0 &&
      second - kTBase - 1 < kTCount - 1)
    return first + (second - kTBase);
  const uint64_t key = (uint64_t{first} << 21) | second;
  const auto* end = std::end(tables::kCompositions);
  const auto* it =
      std::lower_bound(std::begin(tables::kCompositions), end, key,
                       [](const tables::Composition& c, uint64_t k) { return c.key < k; });
  return it != end && it->key == key ? it->composite : 0;
}

// NFKC of `text` into `d`, which has room for kMaxDecomposition
// characters per character of `text`; returns the length.
size_t nfkc_into(std::u32string_view text, char32_t* d) {
  size_t n = 0;
  bool reorder = false;
  for (char32_t c : text) {
    const size_t k = decompose(c, d + n);
    for (size_t j = n; j < n + k && !reorder; ++j) reorder = combining_class(d[j]) != 0;
    n += k;
  }

  // Canonical ordering: each run of non-starters sorted, stably, by class.
  // Runs are short in real text (insertion sort); a long one, which only a
  // hostile text makes, is sorted in n log n.
  for (size_t i = 0; reorder && i < n;) {
    if (combining_class(d[i]) == 0) {
      ++i;
      continue;
    }
    size_t end = i + 1;
    while (end < n && combining_class(d[end]) != 0) ++end;
    const auto by_class = [](char32_t a, char32_t b) {
      return combining_class(a) < combining_class(b);
    };
    if (end - i > 16) {
      std::stable_sort(d + i, d + end, by_class);
    } else {
      for (size_t k = i + 1; k < end; ++k) {
        const char32_t c = d[k];
        size_t j = k;
        for (; j > i && by_class(c, d[j - 1]); --j) d[j] = d[j - 1];
        d[j] = c;
      }
    }
    i = end;
  }

  // Canonical composition, in place: a character joins the last starter
  // unless a character between them has a class of zero or one not below
  // its own.
  size_t out = 0;
  size_t starter = SIZE_MAX;
  int last_class = -1;  // class of the last character kept after the starter; -1: none
  for (size_t i = 0; i < n; ++i) {
    const char32_t c = d[i];
    const int cls = combining_class(c);
    if (starter != SIZE_MAX && (last_class == -1 || (last_class != 0 && last_class < cls))) {
      if (const char32_t composite = compose(d[starter], c)) {
        d[starter] = composite;
        continue;
      }
    }
    if (cls == 0) {
      starter = out;
      last_class = -1;
    } else {
      last_class = cls;
    }
    d[out++] = c;
  }
  return out;
}

}  // namespace

std::u32string nfkc(std::u32string_view text) {
  // Short texts (identifiers) are decomposed on the stack.
  constexpr size_t kShort = 8;
  if (text.size() <= kShort) {
    char32_t d[kShort * kMaxDecomposition];
    return std::u32string(d, nfkc_into(text, d));
  }
  std::u32string d(text.size() * kMaxDecomposition, U'\0');
  d.resize(nfkc_into(text, d.data()));
  return d;
}

}  // namespace bv::unicode
