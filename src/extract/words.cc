#include "extract/words.h"

#include <array>

#include "unicode/chars.h"

namespace bv {
namespace {

// For an ASCII byte: its lower-case form when it belongs to a word, else 0.
constexpr std::array<char, 128> make_word_bytes() {
  std::array<char, 128> t{};
  for (int c = '0'; c <= '9'; ++c) t[c] = char(c);
  for (int c = 'a'; c <= 'z'; ++c) t[c] = char(c);
  for (int c = 'A'; c <= 'Z'; ++c) t[c] = char(c + 32);
  return t;
}
constexpr std::array<char, 128> kWordBytes = make_word_bytes();

// Writes words separated by single spaces into a buffer sized for the worst
// case, so that no character causes an allocation.
class WordWriter {
 public:
  explicit WordWriter(char* out) : begin_(out), p_(out) {}

  void separate() { pending_space_ = true; }
  void byte(char b) {
    open();
    *p_++ = b;
  }
  void lower(char32_t c) {
    open();
    p_ += unicode::write_lower(c, p_);
  }
  void one_char_word(char b) {
    separate();
    byte(b);
    separate();
  }
  size_t size() const { return size_t(p_ - begin_); }

 private:
  void open() {
    if (pending_space_ && p_ != begin_) *p_++ = ' ';
    pending_space_ = false;
  }
  char* begin_;
  char* p_;
  bool pending_space_ = false;
};

// Words only: line breaks are separators like any other, so one pass over
// the whole text serves.
void write_words(std::string_view text, WordWriter& w) {
  const size_t n = text.size();
  for (size_t i = 0; i < n;) {
    unsigned char b = static_cast<unsigned char>(text[i]);
    if (b < 0x80) {
      char l = kWordBytes[b];
      if (l)
        w.byte(l);
      else
        w.separate();
      ++i;
      continue;
    }
    char32_t c = unicode::decode(text, i);
    if (unicode::is_alphanumeric(c))
      w.lower(c);
    else
      w.separate();
  }
}

bool has_word(std::string_view line) {
  for (size_t i = 0; i < line.size();) {
    unsigned char b = static_cast<unsigned char>(line[i]);
    if (b < 0x80) {
      if (kWordBytes[b]) return true;
      ++i;
    } else if (unicode::is_alphanumeric(unicode::decode(line, i))) {
      return true;
    }
  }
  return false;
}

bool is_ascii_digit(char b) { return b >= '0' && b <= '9'; }

// One line with the operator characters that comparison keeps.
void write_line_with_operators(std::string_view line, WordWriter& w) {
  const bool line_has_word = has_word(line);
  bool previous_alnum = false;
  bool word_seen = false;
  const size_t n = line.size();
  for (size_t i = 0; i < n;) {
    unsigned char b = static_cast<unsigned char>(line[i]);
    char32_t c;
    bool alnum;
    if (b < 0x80) {
      c = b;
      alnum = kWordBytes[b] != 0;
      ++i;
    } else {
      c = unicode::decode(line, i);
      alnum = unicode::is_alphanumeric(c);
    }
    if (alnum) {
      if (c < 0x80)
        w.byte(kWordBytes[c]);
      else
        w.lower(c);
      word_seen = true;
    } else if (line_has_word && (c == '!' || c == '-' || c == '<' || c == '=' || c == '>')) {
      char next = i < n ? line[i] : '\0';
      bool keep = c == '<' || c == '=' || (c == '!' && next == '=') ||
                  (c == '-' && is_ascii_digit(next) && !previous_alnum) ||
                  (c == '>' && word_seen);
      if (keep)
        w.one_char_word(static_cast<char>(c));
      else
        w.separate();
    } else {
      w.separate();
    }
    previous_alnum = alnum;
  }
  w.separate();
}

}  // namespace

std::string normalise(std::string_view text, bool keep_operators) {
  // A lower-case form is at most 3 bytes per 2 input bytes, and an operator
  // word adds at most 2 spaces to its one byte.
  std::string out;
  out.resize_and_overwrite(text.size() * 3 + 8, [&](char* buf, size_t) {
    WordWriter w(buf);
    if (!keep_operators) {
      write_words(text, w);
      return w.size();
    }
    size_t start = 0;
    while (start < text.size()) {
      size_t nl = text.find('\n', start);
      if (nl == std::string_view::npos) nl = text.size();
      write_line_with_operators(text.substr(start, nl - start), w);
      start = nl + 1;
    }
    return w.size();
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
