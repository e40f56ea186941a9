/*
 * Converts between code points and Unicode names. Some names are derived from the code point
 * within listed ranges: a prefix plus hex digits, a three-digit decimal count, or Hangul jamo.
 * Other names are stored as lexicon word numbers in a phrasebook and found per plane through
 * sorted low 16 bits. Lookup uppercases the query and tries the derived ranges first, then a
 * binary search over the listed names, then the sorted formal aliases.
 */
#include "unicode/names.h"

#include <algorithm>
#include <array>

#include "unicode/tables.h"

namespace bv::unicode {
namespace {

using tables::NameRange;

// The short names of the Hangul jamo that make up a syllable's name.
constexpr std::array<std::string_view, 19> kLeading = {"G", "GG", "N", "D",  "DD", "R", "M",
                                                       "B", "BB", "S", "SS", "",   "J", "JJ",
                                                       "C", "K",  "T", "P",  "H"};
constexpr std::array<std::string_view, 21> kVowel = {"A",   "AE", "YA", "YAE", "EO", "E",  "YEO",
                                                     "YE",  "O",  "WA", "WAE", "OE", "YO", "U",
                                                     "WEO", "WE", "WI", "YU",  "EU", "YI", "I"};
// The empty first entry is a syllable with no final consonant. The empty leading entry likewise
// gives names such as HANGUL SYLLABLE A.
constexpr std::array<std::string_view, 28> kTrailing = {
    "",   "G",  "GG", "GS", "N",  "NJ", "NH", "D",  "L", "LG", "LM", "LB", "LS", "LT",
    "LP", "LH", "M",  "B",  "BS", "S",  "SS", "NG", "J", "C",  "K",  "T",  "P",  "H"};
// Syllable code = 0xAC00 + (L * 21 + V) * 28 + T, where L, V and T are indexes into the three
// tables.
constexpr char32_t kHangulFirst = 0xAC00;

// Appends the name of listed name `index` to `out`.
void append_listed(uint32_t index, std::string& out) {
  // Names sit in groups of kNameGroup, and the group table gives each group's start. Each name is
  // a length byte followed by its bytes, so the loop below skips the earlier names of the group.
  const uint8_t* p = tables::kPhrasebook + tables::kPhraseGroups[index / tables::kNameGroup];
  for (uint32_t k = index % tables::kNameGroup; k > 0; --k) p += 1 + *p;
  const uint8_t* end = p + 1 + *p;
  bool first = true;
  for (++p; p < end;) {
    uint32_t word = *p++;
    // A byte below kSingleByteWords is a word number by itself. A higher byte pairs with the next
    // byte, giving kSingleByteWords + (b - kSingleByteWords) * 256 + next.
    if (word >= tables::kSingleByteWords)
      word = tables::kSingleByteWords + (word - tables::kSingleByteWords) * 256 + *p++;
    if (!first) out.push_back(' ');
    first = false;
    out.append(tables::kLexicon + tables::kLexiconOffsets[word],
               tables::kLexiconOffsets[word + 1] - tables::kLexiconOffsets[word]);
  }
}

std::string listed_name(uint32_t index) {
  std::string s;
  s.reserve(tables::kLongestName);
  append_listed(index, s);
  return s;
}

void append_hex(char32_t c, std::string& out) {
  char buf[8];
  int n = 0;
  // Writes at least four digits, zero-padded, and more only as needed: 0xA gives 000A, 0x4E00
  // gives 4E00 and 0x2EBF0 gives 2EBF0.
  for (char32_t v = c; v != 0 || n < 4; v >>= 4) buf[n++] = "0123456789ABCDEF"[v & 15];
  while (n > 0) out.push_back(buf[--n]);
}

const NameRange* range_of(char32_t c) {
  for (const NameRange& r : tables::kNameRanges)
    if (c >= r.first && c <= r.last) return &r;
  return nullptr;
}

// The longest of `names` that `s` starts with at `at`; moves `at` past it.
template <size_t N>
int longest_prefix(const std::array<std::string_view, N>& names, std::string_view s, size_t& at) {
  int best = -1;
  for (size_t k = 0; k < N; ++k) {
    // The longest match wins, since G is a prefix of GG and the empty name is a prefix of
    // everything.
    if (s.substr(at).starts_with(names[k]) &&
        (best < 0 || names[k].size() > names[size_t(best)].size()))
      best = int(k);
  }
  if (best >= 0) at += names[size_t(best)].size();
  return best;
}

int32_t lookup_hangul(std::string_view rest) {
  size_t at = 0;
  const int l = longest_prefix(kLeading, rest, at);
  const int v = longest_prefix(kVowel, rest, at);
  const int t = longest_prefix(kTrailing, rest, at);
  // All three parts must match and together use the whole rest. For A, leading takes empty entry
  // 11, and vowel A and the empty trailing are both 0, so 0xAC00 + 11*21*28 = 0xC544.
  if (l < 0 || v < 0 || t < 0 || at != rest.size()) return -1;
  return int32_t(kHangulFirst + (uint32_t(l) * kVowel.size() + uint32_t(v)) * kTrailing.size() +
                 uint32_t(t));
}

// The code point of a derived name, or -1. `upper` is in capitals.
int32_t lookup_derived(std::string_view upper) {
  for (const NameRange& r : tables::kNameRanges) {
    const std::string_view prefix = tables::kNamePrefixes[r.prefix];
    if (!upper.starts_with(prefix)) continue;
    const std::string_view rest = upper.substr(prefix.size());
    if (r.kind == tables::kNameHangul) {
      if (const int32_t c = lookup_hangul(rest); c >= 0) return c;
      continue;
    }
    uint32_t value = 0;
    if (rest.empty() || rest.size() > 6) continue;
    bool digits = true;
    for (char ch : rest) {
      if (ch >= '0' && ch <= '9') {
        value = value * (r.kind == tables::kNameHex ? 16 : 10) + uint32_t(ch - '0');
      } else if (r.kind == tables::kNameHex && ch >= 'A' && ch <= 'F') {
        value = value * 16 + uint32_t(ch - 'A' + 10);
      } else {
        digits = false;
        break;
      }
    }
    if (!digits) continue;
    if (r.kind == tables::kNameHex) {
      // Exactly the digits the name has: no extra leading zeros.
      std::string canonical;
      append_hex(value, canonical);
      // Re-encoding rejects leading zeros (04E00) and short forms (4E0). A value outside this
      // range falls through to later ranges with the same prefix.
      if (canonical == rest && value >= r.first && value <= r.last) return int32_t(value);
    } else if (rest.size() == 3 && value >= r.base && value - r.base <= r.last - r.first) {
      return int32_t(r.first + (value - r.base));
    }
  }
  return -1;
}

}  // namespace

std::string char_name(char32_t c) {
  std::string out;
  if (c >= 0x110000) return out;
  if (const NameRange* r = range_of(c)) {
    out = tables::kNamePrefixes[r->prefix];
    if (r->kind == tables::kNameHex) {
      append_hex(c, out);
    } else if (r->kind == tables::kNameDecimal) {
      // Inverse of the decimal lookup: 0x18AFF is 767 past 0x18800, which with base 1 gives 768.
      const uint32_t n = r->base + (c - r->first);
      out.push_back(char('0' + n / 100));
      out.push_back(char('0' + n / 10 % 10));
      out.push_back(char('0' + n % 10));
    } else {
      // For example, 0xAC01 is offset 1, which gives leading 0, vowel 0 and trailing 1, so the
      // name ends in G + A + G.
      const char32_t s = c - kHangulFirst;
      out += kLeading[s / (kVowel.size() * kTrailing.size())];
      out += kVowel[s % (kVowel.size() * kTrailing.size()) / kTrailing.size()];
      out += kTrailing[s % kTrailing.size()];
    }
    return out;
  }
  const uint32_t plane = c >> 16;
  const uint16_t* begin = tables::kNameLow + tables::kNamePlaneStart[plane];
  const uint16_t* end = tables::kNameLow + tables::kNamePlaneStart[plane + 1];
  // kNameLow is sorted within each plane's slice, and a hit's position in the whole array is its
  // listed-name index.
  const uint16_t* it = std::lower_bound(begin, end, uint16_t(c & 0xFFFF));
  if (it != end && *it == (c & 0xFFFF)) append_listed(uint32_t(it - tables::kNameLow), out);
  return out;
}

int32_t lookup_char_name(std::string_view name) {
  // Longer than any name or alias: nothing to find.
  if (name.empty() || name.size() > tables::kLongestName + 16) return -1;
  char buf[tables::kLongestName + 16];
  for (size_t i = 0; i < name.size(); ++i) {
    const char c = name[i];
    if (static_cast<unsigned char>(c) >= 0x80) return -1;
    buf[i] = c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c;
  }
  const std::string_view upper(buf, name.size());

  if (const int32_t c = lookup_derived(upper); c >= 0) return c;

  const auto* order_end = std::end(tables::kNameOrder);
  // kNameOrder lists listed-name indexes sorted by their names, and each probe decodes one name to
  // compare.
  const auto* it = std::lower_bound(
      std::begin(tables::kNameOrder), order_end, upper,
      [](uint16_t index, std::string_view key) { return listed_name(index) < key; });
  if (it != order_end && listed_name(*it) == upper) {
    const auto i = uint32_t(*it);
    // The plane is the last one whose slice starts at or before index i.
    const uint32_t plane = uint32_t(std::upper_bound(std::begin(tables::kNamePlaneStart),
                                                     std::end(tables::kNamePlaneStart), i) -
                                    std::begin(tables::kNamePlaneStart)) -
                           1;
    return int32_t((plane << 16) | tables::kNameLow[i]);
  }

  const auto* alias_end = std::end(tables::kAliases);
  const auto* a =
      std::lower_bound(std::begin(tables::kAliases), alias_end, upper,
                       [](const tables::Alias& x, std::string_view key) {
                         return std::string_view(tables::kAliasText + x.offset, x.length) < key;
                       });
  if (a != alias_end && std::string_view(tables::kAliasText + a->offset, a->length) == upper)
    return int32_t(a->code);
  return -1;
}

}  // namespace bv::unicode
