#include "extract/words.h"

#include <array>
#include <cstring>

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

// Whether the 8 bytes at `s` are all ASCII.
inline bool ascii8(const char* s) {
  uint64_t chunk;
  std::memcpy(&chunk, s, 8);
  return (chunk & 0x8080808080808080u) == 0;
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
    // Prose is mostly ASCII: take it eight bytes at a time.
    while (i + 8 <= n && ascii8(data + i)) {
      for (size_t k = 0; k < 8; ++k) w.ascii(kWordBytes[static_cast<unsigned char>(data[i + k])]);
      i += 8;
    }
    if (i == n) break;
    unsigned char b = static_cast<unsigned char>(data[i]);
    if (b < 0x80) {
      w.ascii(kWordBytes[b]);
      ++i;
      continue;
    }
    unicode::Decoded d = unicode::decode_at({data, n}, i);
    i += d.length;
    if (unicode::is_alphanumeric(d.c))
      w.lower(d.c);
    else
      w.separate();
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

// Words and the operator characters that comparison keeps, line by line. On
// a line without a word, operators are separators like the rest.
size_t write_words_and_operators(std::string_view text, char* out) {
  WordWriter w(out);
  const char* const data = text.data();
  const size_t size = text.size();
  size_t line_start = 0;
  while (line_start < size) {
    const char* nl = static_cast<const char*>(
        std::memchr(data + line_start, '\n', size - line_start));
    const size_t line_end = nl ? size_t(nl - data) : size;
    w.separate();
    if (!has_word(data + line_start, line_end - line_start)) {
      line_start = line_end + 1;
      continue;
    }
    bool previous_alnum = false;
    bool word_seen = false;
    for (size_t i = line_start; i < line_end;) {
      unsigned char b = static_cast<unsigned char>(data[i]);
      if (b < 0x80) [[likely]] {
        ++i;
        if (kOperatorBytes[b]) [[unlikely]] {
          const char next = i < line_end ? data[i] : '\0';
          const bool keep = b == '<' || b == '=' || (b == '!' && next == '=') ||
                            (b == '-' && is_ascii_digit(next) && !previous_alnum) ||
                            (b == '>' && word_seen);
          if (keep)
            w.one_char_word(static_cast<char>(b));
          else
            w.separate();
          previous_alnum = false;
          continue;
        }
        const char mapped = kWordBytes[b];
        w.ascii(mapped);
        previous_alnum = mapped != ' ';
        word_seen |= previous_alnum;
        continue;
      }
      unicode::Decoded d = unicode::decode_at({data, line_end}, i);
      i += d.length;
      previous_alnum = unicode::is_alphanumeric(d.c);
      if (previous_alnum) {
        w.lower(d.c);
        word_seen = true;
      } else {
        w.separate();
      }
    }
    line_start = line_end + 1;
  }
  return w.finish();
}

}  // namespace

std::string normalise(std::string_view text, bool keep_operators) {
  // A lower-case form is at most 3 bytes per 2 input bytes (plus a space),
  // and an operator word is its byte and two spaces.
  std::string out;
  out.resize_and_overwrite(text.size() * 3 + 8, [text, keep_operators](char* buf, size_t) {
    return keep_operators ? write_words_and_operators(text, buf) : write_words(text, buf);
  });
  return out;
}

std::vector<std::string_view> split_words(std::string_view s) {
  std::vector<std::string_view> words;
  size_t start = 0;
  bool in_word = false;
  for (size_t i = 0; i < s.size();) {
    size_t at = i;
    bool space = unicode::is_white_space(unicode::decode(s, i));
    if (space && in_word) words.push_back(s.substr(start, at - start));
    if (!space && !in_word) start = at;
    in_word = !space;
  }
  if (in_word) words.push_back(s.substr(start));
  return words;
}

uint64_t count_words(std::string_view s) {
  uint64_t n = 0;
  bool in_word = false;
  for (size_t i = 0; i < s.size();) {
    bool space = unicode::is_white_space(unicode::decode(s, i));
    n += !space && !in_word;
    in_word = !space;
  }
  return n;
}

}  // namespace bv
