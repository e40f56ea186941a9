#include "extract/words.h"

#include <array>
#include <bit>
#include <cstring>

#include "common/simd.h"
#include "extract/text.h"
#include "unicode/chars.h"

namespace bv {
namespace {

// For an ASCII byte: its lower-case form when it belongs to a word, else a
// space.
constexpr std::array<char, 128> make_word_bytes() {
  std::array<char, 128> t{};
  t.fill(' ');
  for (int c = '0'; c <= '9'; ++c) t[c] = char(c);
  for (int c = 'a'; c <= 'z'; ++c) t[c] = char(c);
  for (int c = 'A'; c <= 'Z'; ++c) t[c] = char(c + 32);
  return t;
}
constexpr std::array<char, 128> kWordBytes = make_word_bytes();

constexpr std::array<bool, 128> make_operator_bytes() {
  std::array<bool, 128> t{};
  for (char c : {'!', '-', '<', '=', '>'}) t[static_cast<unsigned char>(c)] = true;
  return t;
}
constexpr std::array<bool, 128> kOperatorBytes = make_operator_bytes();

// Writes words separated by single spaces into a buffer sized for the worst
// case, so that no character causes an allocation. Every separator is
// written as a space, and the write position moves past a space only when
// the byte before it was not one: a run of separators leaves one space, and
// where the position goes depends on the input alone, never on what was
// written, so the loop carries no long dependency from byte to byte. A
// leading space cannot occur (the "previous byte" starts as a space) and a
// trailing one is cut off at the end.
class WordWriter {
 public:
  explicit WordWriter(char* out) : begin_(out), p_(out) {}

  // `mapped` is the byte's lower-case form when it belongs to a word, else a
  // space.
  void ascii(char mapped) {
    *p_ = mapped;
    p_ += (mapped != ' ') | (previous_ != ' ');
    previous_ = mapped;
  }
  void separate() { ascii(' '); }
#if BV_SSE2
  // The first `count` (1 to 16) of the sixteen ASCII bytes at `s` at once:
  // lower-cases letters and turns everything but letters and digits into
  // spaces in vector registers, then stores all sixteen and keeps those of
  // the first `count` that are not a space after a space.
  void ascii16(const char* s, unsigned count = 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
    const __m128i lower = _mm_or_si128(v, _mm_set1_epi8(0x20));
    const __m128i from_a = _mm_sub_epi8(lower, _mm_set1_epi8('a'));
    const __m128i letter = _mm_cmpeq_epi8(_mm_min_epu8(from_a, _mm_set1_epi8(25)), from_a);
    const __m128i from_0 = _mm_sub_epi8(v, _mm_set1_epi8('0'));
    const __m128i digit = _mm_cmpeq_epi8(_mm_min_epu8(from_0, _mm_set1_epi8(9)), from_0);
    const __m128i word = _mm_or_si128(letter, digit);
    const __m128i mapped =
        _mm_or_si128(_mm_or_si128(_mm_and_si128(letter, lower), _mm_and_si128(digit, v)),
                     _mm_andnot_si128(word, _mm_set1_epi8(' ')));
    const unsigned in_word = unsigned(_mm_movemask_epi8(word));
    const unsigned counted = (1u << count) - 1;
    const unsigned keep = (in_word | (in_word << 1) | unsigned(previous_ != ' ')) & counted;
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p_), mapped);
    if (keep == 0xFFFF) {
      p_ += 16;
    } else {
      // Moves each run of kept bytes down with one sixteen-byte copy; what
      // lands past the run is overwritten later or cut off. Prose has few
      // runs per sixteen bytes (a break between words, an indentation).
      alignas(16) char bytes[32] = {};
      _mm_store_si128(reinterpret_cast<__m128i*>(bytes), mapped);
      char* out = p_;
      for (unsigned left = keep; left != 0;) {
        const unsigned start = unsigned(__builtin_ctz(left));
        const unsigned end = start + unsigned(__builtin_ctz(~(left >> start)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out),
                         _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + start)));
        out += end - start;
        left &= ~((1u << end) - 1);
      }
      p_ = out;
    }
    previous_ = ((in_word >> (count - 1)) & 1) ? 'a' : ' ';
  }
#endif
  void lower(char32_t c) {
    p_ += unicode::write_lower(c, p_);
    previous_ = 'a';
  }
  void one_char_word(char b) {
    separate();
    *p_++ = b;
    *p_++ = ' ';
    previous_ = ' ';
  }
  size_t finish() {
    if (p_ != begin_ && p_[-1] == ' ') --p_;
    return size_t(p_ - begin_);
  }

 private:
  char* begin_;
  char* p_;
  char previous_ = ' ';
};

// Bit k set when byte k of the 16 at `s` is not ASCII, or (with
// `operators`) is a line break or one of `! - < = >`.
template <bool operators>
inline unsigned special_bytes16(const char* s) {
#if BV_SSE2
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
  unsigned mask = unsigned(_mm_movemask_epi8(v));
  if constexpr (operators) {
    __m128i hit = _mm_cmpeq_epi8(v, _mm_set1_epi8('\n'));
    for (char c : {'!', '-', '<', '=', '>'})
      hit = _mm_or_si128(hit, _mm_cmpeq_epi8(v, _mm_set1_epi8(c)));
    mask |= unsigned(_mm_movemask_epi8(hit));
  }
  return mask;
#else
  unsigned mask = 0;
  for (unsigned k = 0; k < 16; ++k) {
    unsigned char b = static_cast<unsigned char>(s[k]);
    bool special = b >= 0x80;
    if constexpr (operators) special |= b == '\n' || kOperatorBytes[b & 0x7F];
    mask |= unsigned(special) << k;
  }
  return mask;
#endif
}

// Bit k set when byte k of the 16 at `s` is one of `! - < = >`.
inline unsigned operator_bytes16(const char* s) {
#if BV_SSE2
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
  __m128i hit = _mm_setzero_si128();
  for (char c : {'!', '-', '<', '=', '>'})
    hit = _mm_or_si128(hit, _mm_cmpeq_epi8(v, _mm_set1_epi8(c)));
  return unsigned(_mm_movemask_epi8(hit));
#else
  unsigned mask = 0;
  for (unsigned k = 0; k < 16; ++k) {
    const unsigned char b = static_cast<unsigned char>(s[k]);
    mask |= unsigned(b < 0x80 && kOperatorBytes[b]) << k;
  }
  return mask;
#endif
}

// Writes the ASCII bytes from data[i] up to the next special byte (see
// special_bytes16) or the end; returns the new position.
template <bool operators>
inline size_t write_plain_run(const char* data, size_t i, size_t n, WordWriter& w) {
  while (i + 16 <= n) {
    const unsigned mask = special_bytes16<operators>(data + i);
    if (mask == 0) {
#if BV_SSE2
      w.ascii16(data + i);
#else
      for (size_t k = 0; k < 16; ++k) w.ascii(kWordBytes[static_cast<unsigned char>(data[i + k])]);
#endif
      i += 16;
      continue;
    }
    const size_t run = size_t(__builtin_ctz(mask));
#if BV_SSE2
    if (run > 0) w.ascii16(data + i, unsigned(run));
#else
    for (size_t k = 0; k < run; ++k) w.ascii(kWordBytes[static_cast<unsigned char>(data[i + k])]);
#endif
    return i + run;
  }
  return i;
}

// Writes the character that starts at data[i] (not ASCII) as a lower-cased
// letter or a separator; returns the offset after it.
inline size_t write_non_ascii(const char* data, size_t i, size_t n, WordWriter& w) {
  unicode::Decoded d = unicode::decode_at({data, n}, i);
  if (unicode::is_alphanumeric(d.c))
    w.lower(d.c);
  else
    w.separate();
  return i + d.length;
}

// Words only: line breaks are separators like any other, so one pass over
// the whole text serves.
size_t write_words(std::string_view text, char* out) {
  WordWriter w(out);
  // Locals, not `text` itself: stores through char pointers may alias any
  // object in memory, so its fields would be reloaded on every byte.
  const char* const data = text.data();
  const size_t n = text.size();
  size_t i = 0;
  while (i < n) {
    i = write_plain_run<false>(data, i, n, w);
    if (i == n) break;
    unsigned char b = static_cast<unsigned char>(data[i]);
    if (b < 0x80) {
      w.ascii(kWordBytes[b]);
      ++i;
      continue;
    }
    i = write_non_ascii(data, i, n, w);
  }
  return w.finish();
}

bool has_word(const char* data, size_t n) {
  for (size_t i = 0; i < n;) {
    unsigned char b = static_cast<unsigned char>(data[i]);
    if (b < 0x80) {
      if (kWordBytes[b] != ' ') return true;
      ++i;
    } else {
      unicode::Decoded d = unicode::decode_at({data, n}, i);
      if (unicode::is_alphanumeric(d.c)) return true;
      i += d.length;
    }
  }
  return false;
}

bool is_ascii_digit(char b) { return b >= '0' && b <= '9'; }

// Whether the line holding data[from] has a word from there to its end.
bool word_ahead(const char* data, size_t from, size_t n) {
  size_t end = from;
  while (end < n && data[end] != '\n') ++end;
  return has_word(data + from, end - from);
}

// Whether the character ending at data[end] (on a line starting at
// `line_start`) is alphanumeric.
bool alnum_before(std::string_view text, size_t line_start, size_t end) {
  if (end <= line_start) return false;
  unsigned char b = static_cast<unsigned char>(text[end - 1]);
  if (b < 0x80) return kWordBytes[b] != ' ';
  return unicode::is_alphanumeric(unicode::decode_at(text, unicode::previous_start(text, end)).c);
}

// Words and the operator characters that comparison keeps, in one pass over
// the text. Runs between line breaks and operator characters are written
// like plain words; what an operator needs to know about its line (the
// previous character, a word before it, a word anywhere on the line) is
// looked up when one turns up, scanning each part of a line at most once.
size_t write_words_and_operators(std::string_view text, char* out) {
  WordWriter w(out);
  const char* const data = text.data();
  const size_t n = text.size();
  size_t line_start = 0;
  size_t scanned = 0;      // the line up to here has been searched for a word
  bool word_seen = false;  // ... and had one
  enum : uint8_t { kUnknown, kYes, kNo } line_has_word = kUnknown;
  size_t i = 0;
  while (i < n) {
    i = write_plain_run<true>(data, i, n, w);
    if (i == n) break;
    unsigned char b = static_cast<unsigned char>(data[i]);
    if (b >= 0x80) {
      i = write_non_ascii(data, i, n, w);
      continue;
    }
    if (b == '\n') {
      w.separate();
      line_start = scanned = ++i;
      word_seen = false;
      line_has_word = kUnknown;
      continue;
    }
    if (!kOperatorBytes[b]) {
      w.ascii(kWordBytes[b]);
      ++i;
      continue;
    }
    if (!word_seen) {
      word_seen = has_word(data + scanned, i - scanned);
      scanned = i;
    }
    if (line_has_word == kUnknown)
      line_has_word = word_seen || word_ahead(data, i + 1, n) ? kYes : kNo;
    // The next character, if it is on this line: a line break is neither
    // `=` nor a digit, so it needs no test of its own.
    const char next = i + 1 < n ? data[i + 1] : '\0';
    const bool keep = line_has_word == kYes &&
                      (b == '<' || b == '=' || (b == '!' && next == '=') ||
                       (b == '-' && is_ascii_digit(next) && !alnum_before(text, line_start, i)) ||
                       (b == '>' && word_seen));
    if (keep)
      w.one_char_word(static_cast<char>(b));
    else
      w.separate();
    ++i;
  }
  return w.finish();
}

}  // namespace

std::string_view normalise(std::string_view text, bool keep_operators, std::string& scratch) {
  // Words are written straight into room for the worst case: a lower-case
  // form is at most 3 bytes per 2 input bytes, plus a space; an operator word
  // is its byte and two spaces. Lines are normalised each on its own, so a
  // long text goes in pieces of whole lines, each given room for its own
  // worst case, and their non-empty results join with one space. Room so
  // follows what is written, not three times the text: a block of blank
  // lines or runs of `#` yields next to nothing.
  constexpr size_t kPiece = size_t(64) << 10;
  scratch.clear();
  for (size_t from = 0; from < text.size();) {
    size_t to = text.size();
    if (to - from > kPiece) {
      const size_t line_break = text.find('\n', from + kPiece);
      if (line_break != std::string_view::npos) to = line_break + 1;
    }
    const std::string_view piece = text.substr(from, to - from);
    const size_t before = scratch.size();
    const size_t at = before == 0 ? 0 : before + 1;  // after a separating space
    scratch.resize_and_overwrite(at + piece.size() * 3 + 8, [&](char* out, size_t) {
      const size_t n = keep_operators ? write_words_and_operators(piece, out + at)
                                      : write_words(piece, out + at);
      if (n == 0) return before;
      if (at != 0) out[before] = ' ';
      return at + n;
    });
    from = to;
  }
  return scratch;
}

std::string normalise(std::string_view text, bool keep_operators) {
  thread_local std::string reused;
  std::string own;
  return std::string(
      normalise(text, keep_operators, text.size() <= kReusedScratchText ? reused : own));
}

namespace {

// Whether the character at s[i] is White_Space; `length` is its length in
// bytes.
inline bool white_space_at(std::string_view s, size_t i, uint32_t& length) {
  const unsigned char b = static_cast<unsigned char>(s[i]);
  if (b < 0x80) {
    length = 1;
    return unicode::is_ascii_white_space(b);
  }
  const unicode::Decoded d = unicode::decode_at(s, i);
  length = d.length;
  return unicode::is_white_space(d.c);
}

bool ascii_space(unsigned char b) { return b == ' ' || unsigned(b - '\t') < 5; }

// Set bits of a 16-bit mask by table: without a popcount instruction in the
// target, the builtin is a library call.
constexpr std::array<uint8_t, 256> kBitsSet = [] {
  std::array<uint8_t, 256> t{};
  for (unsigned k = 0; k < 256; ++k) t[k] = uint8_t(std::popcount(k));
  return t;
}();
inline unsigned bits_set16(unsigned m) { return kBitsSet[m & 0xFF] + kBitsSet[(m >> 8) & 0xFF]; }

// The words of an all-ASCII string, or -1 as soon as a byte is not ASCII. A
// word starts at a byte that is not white space and follows one that is (or
// starts the string); sixteen bytes are classified at a time.
int64_t count_ascii_words(const char* s, size_t n) {
  int64_t words = 0;
  unsigned after_space = 1;
  size_t i = 0;
#if BV_SSE2
  for (; i + 16 <= n; i += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
    if (_mm_movemask_epi8(v) != 0) return -1;
    const __m128i from_tab = _mm_sub_epi8(v, _mm_set1_epi8('\t'));
    const __m128i control = _mm_cmpeq_epi8(_mm_min_epu8(from_tab, _mm_set1_epi8(4)), from_tab);
    const unsigned space =
        unsigned(_mm_movemask_epi8(_mm_or_si128(control, _mm_cmpeq_epi8(v, _mm_set1_epi8(' ')))));
    const unsigned starts = ~space & ((space << 1) | after_space) & 0xFFFF;
    words += bits_set16(starts);
    after_space = space >> 15;
  }
#endif
  for (; i < n; ++i) {
    const unsigned char b = static_cast<unsigned char>(s[i]);
    if (b >= 0x80) return -1;
    const unsigned space = ascii_space(b);
    words += (space ^ 1) & after_space;
    after_space = space;
  }
  return words;
}

}  // namespace

std::string_view next_word(std::string_view s, size_t& pos) {
  const size_t n = s.size();
  size_t i = pos;
  uint32_t length = 0;
  while (i < n && white_space_at(s, i, length)) i += length;
  const size_t start = i;
  while (i < n && !white_space_at(s, i, length)) i += length;
  pos = i;
  return s.substr(start, i - start);
}

std::vector<std::string_view> split_words(std::string_view s) {
  std::vector<std::string_view> words;
  size_t pos = 0;
  for (std::string_view w = next_word(s, pos); !w.empty(); w = next_word(s, pos))
    words.push_back(w);
  return words;
}

uint64_t count_normalised_words(std::string_view words) {
  if (words.empty()) return 0;
  const char* const s = words.data();
  const size_t n = words.size();
  uint64_t spaces = 0;
  size_t i = 0;
#if BV_SSE2
  for (; i + 16 <= n; i += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
    spaces += bits_set16(unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8(' ')))));
  }
#endif
  for (; i < n; ++i) spaces += s[i] == ' ';
  return spaces + 1;
}

uint64_t count_words_without_operators(std::string_view comparison) {
  // An operator character stands alone as a word: every one of them in the
  // text is one word less.
  const char* const s = comparison.data();
  const size_t n = comparison.size();
  uint64_t operators = 0;
  size_t i = 0;
  for (; i + 16 <= n; i += 16) operators += bits_set16(operator_bytes16(s + i));
  for (; i < n; ++i) {
    const unsigned char b = static_cast<unsigned char>(s[i]);
    operators += b < 0x80 && kOperatorBytes[b];
  }
  return count_normalised_words(comparison) - operators;
}

uint64_t count_words(std::string_view s) {
  // Counted for every block, on strings that are nearly always ASCII.
  const int64_t ascii = count_ascii_words(s.data(), s.size());
  if (ascii >= 0) return uint64_t(ascii);
  uint64_t n = 0;
  for (size_t pos = 0; !next_word(s, pos).empty();) ++n;
  return n;
}

}  // namespace bv
