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

void decompose(char32_t c, std::u32string& out) {
  if (c - kSBase < kSCount) {
    const char32_t s = c - kSBase;
    out.push_back(kLBase + s / kNCount);
    out.push_back(kVBase + (s % kNCount) / kTCount);
    if (s % kTCount != 0) out.push_back(kTBase + s % kTCount);
    return;
  }
  if (c >= 0x110000) {
    out.push_back(c);
    return;
  }
  const tables::NormProps& p = tables::kNormProps[tables::norm_record(c)];
  if (p.length == 0) {
    out.push_back(c);
    return;
  }
  out.append(tables::kDecompositions + p.offset, p.length);
}

// The primary composite of a pair, or 0.
char32_t compose(char32_t first, char32_t second) {
  if (first - kLBase < kLCount && second - kVBase < kVCount)
    return kSBase + ((first - kLBase) * kVCount + (second - kVBase)) * kTCount;
  if (first - kSBase < kSCount && (first - kSBase) % kTCount == 0 && second - kTBase - 1 < kTCount - 1)
    return first + (second - kTBase);
  const uint64_t key = (uint64_t{first} << 21) | second;
  const auto* end = std::end(tables::kCompositions);
  const auto* it = std::lower_bound(
      std::begin(tables::kCompositions), end, key,
      [](const tables::Composition& c, uint64_t k) { return c.key < k; });
  return it != end && it->key == key ? it->composite : 0;
}

}  // namespace

std::u32string nfkc(std::u32string_view text) {
  std::u32string d;
  d.reserve(text.size() * 2);
  for (char32_t c : text) decompose(c, d);

  // Canonical ordering: each run of non-starters sorted, stably, by class.
  for (size_t i = 0; i < d.size();) {
    if (combining_class(d[i]) == 0) {
      ++i;
      continue;
    }
    size_t end = i;
    while (end < d.size() && combining_class(d[end]) != 0) ++end;
    std::stable_sort(d.begin() + ptrdiff_t(i), d.begin() + ptrdiff_t(end),
                     [](char32_t a, char32_t b) { return combining_class(a) < combining_class(b); });
    i = end;
  }

  // Canonical composition: a character joins the last starter unless a
  // character between them has a class of zero or one not below its own.
  std::u32string out;
  out.reserve(d.size());
  size_t starter = std::u32string::npos;
  int last_class = -1;  // class of the last character kept after the starter; -1: none
  for (char32_t c : d) {
    const int cls = combining_class(c);
    if (starter != std::u32string::npos && (last_class == -1 || (last_class != 0 && last_class < cls))) {
      if (const char32_t composite = compose(out[starter], c)) {
        out[starter] = composite;
        continue;
      }
    }
    if (cls == 0) {
      starter = out.size();
      last_class = -1;
    } else {
      last_class = cls;
    }
    out.push_back(c);
  }
  return out;
}

}  // namespace bv::unicode
