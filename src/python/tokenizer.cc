#include "python/tokenizer.h"

#include <fmt/format.h>

#include <array>
#include <cstring>

#include "python/identifier.h"
#include "python/keywords.h"
#include "python/utf8.h"

namespace bv::python {
namespace {

constexpr int kMaxIndent = 100;     // indentation levels, as in CPython
constexpr int kMaxBrackets = 200;   // nested brackets, as in CPython
constexpr int kMaxFieldNesting = 3; // replacement fields inside format specs
constexpr int kTabSize = 8;

// Character classes of bytes, looked up in one table.
enum : uint8_t {
  kNameChar = 1,
  kNameStart = 2,
  kDigit = 4,
  kStringStop = 8,  // ends a run of ordinary string content
};

constexpr std::array<uint8_t, 256> make_classes() {
  std::array<uint8_t, 256> t{};
  for (int c = 0; c < 256; ++c) {
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c >= 0x80;
    const bool digit = c >= '0' && c <= '9';
    uint8_t v = 0;
    if (letter || digit) v |= kNameChar;
    if (letter) v |= kNameStart;
    if (digit) v |= kDigit;
    if (c == '"' || c == '\'' || c == '\\' || c == '\n' || c == '\r' || c >= 0x80) v |= kStringStop;
    t[static_cast<size_t>(c)] = v;
  }
  return t;
}
constexpr std::array<uint8_t, 256> kClasses = make_classes();

bool is_digit(unsigned char c) { return kClasses[c] & kDigit; }
bool is_hex(unsigned char c) {
  return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
bool is_name_char(unsigned char c) { return kClasses[c] & kNameChar; }
bool is_name_start(unsigned char c) { return kClasses[c] & kNameStart; }

}  // namespace

// An f- or t-string being lexed: where its literal text ends and which of
// its parts the lexer is in.
struct FString {
  enum State : uint8_t { Literal, Expr, Spec };
  char quote = '"';
  bool triple = false;
  bool raw = false;
  State state = Literal;
  uint8_t fields = 0;  // open replacement fields, counting nested ones
  uint32_t start = 0;
};

class Lexer {
 public:
  Lexer(std::string_view text, std::vector<TextRange>& comments, SyntaxError& error)
      : s_(reinterpret_cast<const unsigned char*>(text.data())),
        n_(static_cast<uint32_t>(text.size())),
        comments_(comments),
        error_(error) {}

  void start() {
    check_text();
    pos_ = (n_ >= 3 && s_[0] == 0xEF && s_[1] == 0xBB && s_[2] == 0xBF) ? 3 : 0;
  }

  void fill(std::vector<Token>& toks, size_t want) {
    toks_ = &toks;
    while (!done_ && toks.size() < want) step();
  }

 private:
  [[noreturn]] void fail(std::string message, uint32_t start, uint32_t end) {
    error_.message = std::move(message);
    start = start < n_ ? start : n_;
    end = end < n_ ? end : n_;
    error_.range = {start, end < start ? start : end};
    throw SyntaxFail{};
  }

  unsigned char at(uint32_t i) const { return i < n_ ? s_[i] : 0; }

  void emit(Tok kind, uint32_t start, uint32_t end, uint8_t flags = 0) {
    toks_->push_back(Token{start, end, kind, flags});
    line_has_tokens_ = true;
  }

  uint32_t line_number(uint32_t offset) const {
    uint32_t line = 1;
    for (uint32_t i = 0; i < offset && i < n_; ++i) {
      if (s_[i] == '\n' || (s_[i] == '\r' && at(i + 1) != '\n')) ++line;
    }
    return line;
  }

  void check_text() {
    if (const void* nul = std::memchr(s_, 0, n_)) {
      auto off = static_cast<uint32_t>(static_cast<const unsigned char*>(nul) - s_);
      fail("source code cannot contain null bytes", off, off + 1);
    }
    uint32_t bad = 0;
    if (!valid_utf8(s_, n_, bad)) fail("invalid UTF-8 in source", bad, bad + 1);
  }

  void step() {
    {
      if (nfs_ > 0 && fs_[nfs_ - 1].state != FString::Expr) {
        lex_fstring_text();
        return;
      }
      if (line_start_ && nbr_ == 0) {
        line_start_ = false;
        indentation();
      }
      skip_blanks();
      if (pos_ >= n_) {
        finish();
        done_ = true;
        return;
      }
      const unsigned char c = s_[pos_];
      if (c == '#') {
        comment();
      } else if (c == '\n' || c == '\r') {
        const uint32_t at_nl = pos_;
        pos_ += (c == '\r' && at(pos_ + 1) == '\n') ? 2 : 1;
        if (nbr_ == 0) {
          if (line_has_tokens_) emit(Tok::Newline, at_nl, pos_);
          line_has_tokens_ = false;
          line_start_ = true;
        }
      } else if (c == '\\') {
        continuation();
      } else if (is_name_start(c)) {
        name();
      } else if (is_digit(c) || (c == '.' && is_digit(at(pos_ + 1)))) {
        number();
      } else if (c == '"' || c == '\'') {
        string(pos_, 0);
      } else {
        op();
      }
    }
  }

  void skip_blanks() {
    while (pos_ < n_ && (s_[pos_] == ' ' || s_[pos_] == '\t' || s_[pos_] == '\f')) ++pos_;
  }

  void comment() {
    const uint32_t start = pos_;
    const auto* nl = static_cast<const unsigned char*>(std::memchr(s_ + pos_, '\n', n_ - pos_));
    uint32_t end = nl != nullptr ? static_cast<uint32_t>(nl - s_) : n_;
    if (const void* cr = std::memchr(s_ + pos_, '\r', end - pos_)) {
      end = static_cast<uint32_t>(static_cast<const unsigned char*>(cr) - s_);
    }
    pos_ = end;
    comments_.push_back({start, pos_});
  }

  void continuation() {
    const uint32_t start = pos_;
    ++pos_;
    if (pos_ >= n_) fail("unexpected EOF while parsing", start, start + 1);
    if (s_[pos_] == '\r') {
      ++pos_;
      if (at(pos_) == '\n') ++pos_;
    } else if (s_[pos_] == '\n') {
      ++pos_;
    } else {
      fail("unexpected character after line continuation character", start, start + 1);
    }
    if (pos_ >= n_) fail("unexpected EOF while parsing", start, pos_);
  }

  // Measures the indentation of a new logical line and emits Indent or
  // Dedent tokens; blank and comment-only lines do not count.
  void indentation() {
    int col = 0;
    int alt = 0;
    int cont_col = 0;  // where a backslash continuation split the indentation
    int cont_alt = 0;
    const uint32_t line = pos_;
    // Runs of eight spaces at a time first: most indentation is spaces.
    for (uint64_t word; pos_ + 8 <= n_; pos_ += 8, col += 8, alt += 8) {
      std::memcpy(&word, s_ + pos_, 8);
      if (word != 0x2020202020202020ull) break;
    }
    for (; pos_ < n_; ++pos_) {
      const unsigned char c = s_[pos_];
      if (c == ' ') {
        ++col;
        ++alt;
      } else if (c == '\t') {
        col = (col / kTabSize + 1) * kTabSize;
        ++alt;
      } else if (c == '\f') {
        col = alt = 0;
      } else if (c == '\\' && (at(pos_ + 1) == '\n' || at(pos_ + 1) == '\r')) {
        // The first continuation after some indentation fixes the
        // indentation of what follows; one at column 0 does not.
        if (cont_col == 0) {
          cont_col = col;
          cont_alt = alt;
        }
        ++pos_;
        if (s_[pos_] == '\r' && at(pos_ + 1) == '\n') ++pos_;
        if (pos_ + 1 >= n_) fail("unexpected EOF while parsing", pos_, pos_);
      } else {
        break;
      }
    }
    if (cont_col > 0) {
      col = cont_col;
      alt = cont_alt;
    }
    if (pos_ >= n_) return;
    const unsigned char c = s_[pos_];
    if (c == '#' || c == '\n' || c == '\r') return;
    if (col == indents_[nindent_]) {
      if (alt != alt_indents_[nindent_]) tab_error(line);
    } else if (col > indents_[nindent_]) {
      if (nindent_ + 1 >= kMaxIndent) fail("too many levels of indentation", line, pos_);
      if (alt <= alt_indents_[nindent_]) tab_error(line);
      ++nindent_;
      indents_[nindent_] = col;
      alt_indents_[nindent_] = alt;
      toks_->push_back(Token{line, pos_, Tok::Indent, 0});
    } else {
      while (nindent_ > 0 && col < indents_[nindent_]) {
        --nindent_;
        toks_->push_back(Token{pos_, pos_, Tok::Dedent, 0});
      }
      if (col != indents_[nindent_]) {
        fail("unindent does not match any outer indentation level", line, pos_);
      }
      if (alt != alt_indents_[nindent_]) tab_error(line);
    }
  }

  [[noreturn]] void tab_error(uint32_t line) {
    fail("inconsistent use of tabs and spaces in indentation", line, pos_);
  }

  void finish() {
    if (nfs_ > 0) {
      fail(fs_[nfs_ - 1].triple ? "unterminated triple-quoted f-string literal"
                                : "unterminated f-string literal",
           fs_[nfs_ - 1].start, n_);
    }
    if (nbr_ > 0) {
      const uint32_t open = br_pos_[nbr_ - 1];
      char c = static_cast<char>(s_[open]);
      fail(fmt::format("'{}' was never closed", c), open, open + 1);
    }
    if (line_has_tokens_) emit(Tok::Newline, n_, n_);
    for (; nindent_ > 0; --nindent_) toks_->push_back(Token{n_, n_, Tok::Dedent, 0});
    toks_->push_back(Token{n_, n_, Tok::EndMarker, 0});
  }

  void name() {
    const uint32_t start = pos_;
    unsigned char high = 0;
    while (pos_ < n_ && is_name_char(s_[pos_])) high |= s_[pos_++];
    const bool ascii = high < 0x80;
    const uint32_t len = pos_ - start;
    const unsigned char next = at(pos_);
    if ((next == '"' || next == '\'') && len <= 2) {
      if (uint8_t flags = 0; string_prefix(start, len, flags)) {
        if (flags & (kStrF | kStrT)) {
          fstring_start(start, flags);
        } else {
          string(start, flags);
        }
        return;
      }
    }
    if (!ascii) {
      uint32_t bad = 0;
      std::string why = check_identifier(
          std::string_view(reinterpret_cast<const char*>(s_ + start), len), bad);
      if (!why.empty()) fail(std::move(why), start + bad, start + bad + 1);
      emit(Tok::Name, start, pos_);
      return;
    }
    emit(keyword_kind(reinterpret_cast<const char*>(s_ + start), len), start, pos_);
  }

  bool string_prefix(uint32_t start, uint32_t len, uint8_t& flags) const {
    flags = 0;
    bool u = false;
    for (uint32_t i = 0; i < len; ++i) {
      switch (s_[start + i] | 0x20) {
        case 'b':
          if (flags & (kStrBytes | kStrF | kStrT) || u) return false;
          flags |= kStrBytes;
          break;
        case 'r':
          if (flags & kStrRaw || u) return false;
          flags |= kStrRaw;
          break;
        case 'u':
          if (len != 1) return false;
          u = true;
          break;
        case 'f':
          if (flags & (kStrF | kStrT | kStrBytes)) return false;
          flags |= kStrF;
          break;
        case 't':
          if (flags & (kStrF | kStrT | kStrBytes)) return false;
          flags |= kStrT;
          break;
        default:
          return false;
      }
    }
    return true;
  }

  // Checks the escape sequence at pos_ (a backslash) of a non-raw literal and
  // moves past it.
  void escape(uint32_t literal_start, bool bytes) {
    const uint32_t start = pos_;
    const unsigned char c = at(pos_ + 1);
    pos_ += 2;
    switch (c) {
      case '\r':
        if (at(pos_) == '\n') ++pos_;
        return;
      case 'x':
        hex_digits(start, 2, bytes ? "(value error) invalid \\x escape"
                                   : "(unicode error) truncated \\xXX escape");
        return;
      case 'u':
        if (!bytes) hex_digits(start, 4, "(unicode error) truncated \\uXXXX escape");
        return;
      case 'U':
        if (!bytes) {
          hex_digits(start, 8, "(unicode error) truncated \\UXXXXXXXX escape");
          uint32_t v = 0;
          for (uint32_t i = start + 2; i < start + 10; ++i) {
            const unsigned char h = s_[i];
            v = v * 16 + (is_digit(h) ? h - '0' : (h | 0x20) - 'a' + 10);
            if (v > 0x10FFFF) fail("(unicode error) illegal Unicode character", start, start + 10);
          }
        }
        return;
      case 'N':
        if (!bytes) named_escape(start);
        return;
      default:
        (void)literal_start;
        if (c >= 0x80) {
          // Keep multi-byte characters whole.
          while (pos_ < n_ && (s_[pos_] & 0xC0) == 0x80) ++pos_;
        }
        return;
    }
  }

  void hex_digits(uint32_t start, uint32_t count, const char* message) {
    for (uint32_t i = 0; i < count; ++i) {
      if (!is_hex(at(pos_ + i))) fail(message, start, pos_ + i);
    }
    pos_ += count;
  }

  void named_escape(uint32_t start) {
    if (at(pos_) != '{') fail("(unicode error) malformed \\N character escape", start, pos_);
    const uint32_t name_start = pos_ + 1;
    uint32_t i = name_start;
    while (i < n_ && s_[i] != '}' && s_[i] != '\n' && s_[i] != '\r' && s_[i] != '"' &&
           s_[i] != '\'')
      ++i;
    if (at(i) != '}' || i == name_start) {
      fail("(unicode error) malformed \\N character escape", start, i);
    }
    std::string_view name(reinterpret_cast<const char*>(s_ + name_start), i - name_start);
    if (lookup_char_name(name) < 0) {
      fail("(unicode error) unknown Unicode character name", start, i + 1);
    }
    pos_ = i + 1;
  }

  // A whole string or bytes literal whose prefix starts at `start` and
  // whose opening quote is at pos_.
  void string(uint32_t start, uint8_t flags) {
    const unsigned char q = s_[pos_];
    const bool triple = at(pos_ + 1) == q && at(pos_ + 2) == q;
    if (triple) flags |= kStrTriple;
    pos_ += triple ? 3 : 1;
    const bool raw = flags & kStrRaw;
    const bool bytes = flags & kStrBytes;
    for (;;) {
      while (pos_ < n_ && !(kClasses[s_[pos_]] & kStringStop)) ++pos_;
      if (pos_ >= n_) unterminated(start, triple, false);
      const unsigned char c = s_[pos_];
      if (c == q) {
        if (!triple) {
          ++pos_;
          break;
        }
        if (at(pos_ + 1) == q && at(pos_ + 2) == q) {
          pos_ += 3;
          break;
        }
        ++pos_;
      } else if (c == '\\') {
        if (raw) {
          pos_ += 2;
          if (at(pos_ - 1) == '\r' && at(pos_) == '\n') ++pos_;
          if (bytes && at(pos_ - 1) >= 0x80) non_ascii_bytes(start, pos_ - 1);
        } else {
          if (bytes && at(pos_ + 1) >= 0x80) non_ascii_bytes(start, pos_ + 1);
          escape(start, bytes);
        }
      } else if ((c == '\n' || c == '\r') && !triple) {
        unterminated(start, false, false);
      } else if (c >= 0x80 && bytes) {
        non_ascii_bytes(start, pos_);
      } else {
        ++pos_;
      }
    }
    if (pos_ > n_) unterminated(start, triple, false);
    emit(Tok::String, start, pos_, flags);
  }

  [[noreturn]] void non_ascii_bytes(uint32_t start, uint32_t) {
    fail("bytes can only contain ASCII literal characters", start, pos_ + 1);
  }

  [[noreturn]] void unterminated(uint32_t start, bool triple, bool f) {
    if (triple) {
      fail(f ? "unterminated triple-quoted f-string literal"
             : "unterminated triple-quoted string literal",
           start, n_);
    }
    fail(fmt::format("unterminated {}string literal (detected at line {})", f ? "f-" : "",
                     line_number(start)),
         start, pos_);
  }

  void fstring_start(uint32_t start, uint8_t flags) {
    const unsigned char q = s_[pos_];
    const bool triple = at(pos_ + 1) == q && at(pos_ + 2) == q;
    if (triple) flags |= kStrTriple;
    pos_ += triple ? 3 : 1;
    if (nfs_ >= kMaxBrackets) fail("too many nested f-strings", start, pos_);
    FString& f = fs_[nfs_++];
    f = FString{};
    f.quote = static_cast<char>(q);
    f.triple = triple;
    f.raw = flags & kStrRaw;
    f.start = start;
    emit(Tok::FStringStart, start, pos_, flags);
  }

  void open_bracket(Tok kind, char c) {
    if (nbr_ >= kMaxBrackets) fail("too many nested parentheses", pos_, pos_ + 1);
    br_[nbr_] = c;
    br_pos_[nbr_] = pos_;
    ++nbr_;
    emit(kind, pos_, pos_ + 1);
    ++pos_;
  }

  void close_bracket(Tok kind, char c) {
    const char open = c == ')' ? '(' : c == ']' ? '[' : '{';
    if (nbr_ == 0) fail(fmt::format("unmatched '{}'", c), pos_, pos_ + 1);
    const char top = br_[nbr_ - 1];
    const bool field = top == 'F';
    if ((field ? '{' : top) != open) {
      fail(fmt::format("closing parenthesis '{}' does not match opening parenthesis '{}'", c,
                       field ? '{' : top),
           pos_, pos_ + 1);
    }
    --nbr_;
    emit(kind, pos_, pos_ + 1);
    ++pos_;
    if (field) {
      FString& f = fs_[nfs_ - 1];
      --f.fields;
      f.state = f.fields > 0 ? FString::Spec : FString::Literal;
    }
  }

  // Literal text of the innermost f-string (or of a format spec), up to a
  // replacement field, the end of the spec, or the closing quote.
  void lex_fstring_text() {
    FString& f = fs_[nfs_ - 1];
    const uint32_t start = pos_;
    const unsigned char q = static_cast<unsigned char>(f.quote);
    const bool spec = f.state == FString::Spec;
    auto middle = [&] {
      if (pos_ > start) emit(Tok::FStringMiddle, start, pos_);
    };
    for (;;) {
      if (pos_ >= n_) unterminated(f.start, f.triple, true);
      const unsigned char c = s_[pos_];
      if (c == q && (!f.triple || (at(pos_ + 1) == q && at(pos_ + 2) == q))) {
        if (spec) fail("f-string: expecting '}'", pos_, pos_ + 1);
        middle();
        const uint32_t len = f.triple ? 3 : 1;
        emit(Tok::FStringEnd, pos_, pos_ + len);
        pos_ += len;
        --nfs_;
        return;
      }
      if ((c == '\n' || c == '\r') && !f.triple) {
        if (spec) {
          fail("f-string: newlines are not allowed in format specifiers for single quoted f-strings",
               pos_, pos_ + 1);
        }
        unterminated(f.start, false, true);
      }
      if (c == '\\') {
        const unsigned char d = at(pos_ + 1);
        if (d == '{' || d == '}') {
          ++pos_;
        } else if (f.raw) {
          pos_ += 2;
          if (at(pos_ - 1) == '\r' && at(pos_) == '\n') ++pos_;
        } else {
          escape(f.start, false);
        }
        continue;
      }
      if (c == '{') {
        if (!spec && at(pos_ + 1) == '{') {
          pos_ += 2;
          continue;
        }
        middle();
        if (f.fields >= kMaxFieldNesting) {
          fail("f-string: expressions nested too deeply", pos_, pos_ + 1);
        }
        open_bracket(Tok::LBrace, 'F');
        ++f.fields;
        f.state = FString::Expr;
        return;
      }
      if (c == '}') {
        if (spec) {
          middle();
          close_bracket(Tok::RBrace, '}');
          return;
        }
        if (at(pos_ + 1) == '}') {
          pos_ += 2;
          continue;
        }
        fail("f-string: single '}' is not allowed", pos_, pos_ + 1);
      }
      ++pos_;
    }
  }

  void number() {
    const uint32_t start = pos_;
    unsigned char c = s_[pos_];
    if (c == '0' && (at(pos_ + 1) | 0x20) == 'x') {
      radix_number(start, "hexadecimal", [](unsigned char d) { return is_hex(d); }, 16);
      return;
    }
    if (c == '0' && (at(pos_ + 1) | 0x20) == 'o') {
      radix_number(start, "octal", [](unsigned char d) { return d >= '0' && d <= '7'; }, 8);
      return;
    }
    if (c == '0' && (at(pos_ + 1) | 0x20) == 'b') {
      radix_number(start, "binary", [](unsigned char d) { return d == '0' || d == '1'; }, 2);
      return;
    }
    bool is_float = false;
    bool leading_zero_error = false;
    if (c == '.') {
      ++pos_;
      decimal_tail();
      is_float = true;
    } else {
      if (c == '0') {
        // Only zeros may follow a leading zero, unless it is a float.
        ++pos_;
        while (at(pos_) == '0' || (at(pos_) == '_' && is_digit(at(pos_ + 1)))) ++pos_;
        if (at(pos_) == '_') fail("invalid decimal literal", start, pos_ + 1);
        if (is_digit(at(pos_))) {
          decimal_tail();
          leading_zero_error = true;
        }
      } else {
        decimal_tail();
      }
      if (at(pos_) == '.') {
        ++pos_;
        is_float = true;
        if (is_digit(at(pos_))) decimal_tail();
      }
    }
    c = at(pos_);
    if ((c | 0x20) == 'e') {
      const uint32_t e = pos_;
      ++pos_;
      if (at(pos_) == '+' || at(pos_) == '-') {
        ++pos_;
        if (!is_digit(at(pos_))) fail("invalid decimal literal", start, pos_);
      } else if (!is_digit(at(pos_))) {
        pos_ = e;
        if (leading_zero_error) leading_zeros(start);
        end_of_number(start, "decimal");
        emit(Tok::Number, start, pos_);
        return;
      }
      decimal_tail();
      is_float = true;
    }
    if ((at(pos_) | 0x20) == 'j') {
      ++pos_;
      end_of_number(start, "imaginary");
      emit(Tok::Number, start, pos_);
      return;
    }
    if (leading_zero_error && !is_float) leading_zeros(start);
    end_of_number(start, "decimal");
    emit(Tok::Number, start, pos_);
  }

  [[noreturn]] void leading_zeros(uint32_t start) {
    fail("leading zeros in decimal integer literals are not permitted; use an 0o prefix for "
         "octal integers",
         start, pos_);
  }

  void decimal_tail() {
    for (;;) {
      while (is_digit(at(pos_))) ++pos_;
      if (at(pos_) != '_') return;
      ++pos_;
      if (!is_digit(at(pos_))) fail("invalid decimal literal", pos_ - 1, pos_);
    }
  }

  template <class IsDigit>
  void radix_number(uint32_t start, const char* kind, IsDigit ok, int) {
    pos_ += 2;
    bool any = false;
    for (;;) {
      if (at(pos_) == '_') ++pos_;
      if (!ok(at(pos_))) {
        const unsigned char d = at(pos_);
        if (is_digit(d)) {
          fail(fmt::format("invalid digit '{}' in {} literal", static_cast<char>(d), kind), pos_,
               pos_ + 1);
        }
        if (!any || at(pos_ - 1) == '_') {
          fail(fmt::format("invalid {} literal", kind), start, pos_);
        }
        break;
      }
      while (ok(at(pos_))) ++pos_;
      any = true;
    }
    end_of_number(start, kind);
    emit(Tok::Number, start, pos_);
  }

  bool followed_by(uint32_t i, const char* word) const {
    for (; *word; ++word, ++i) {
      if (at(i) != static_cast<unsigned char>(*word)) return false;
    }
    return true;
  }

  // A number may be followed directly by a keyword that can legally come
  // next ("1if x else 2"), but not by other name characters.
  void end_of_number(uint32_t start, const char* kind) {
    const unsigned char c = at(pos_);
    bool keyword = false;
    switch (c) {
      case 'a': keyword = followed_by(pos_ + 1, "nd"); break;
      case 'e': keyword = followed_by(pos_ + 1, "lse"); break;
      case 'f': keyword = followed_by(pos_ + 1, "or"); break;
      case 'i': keyword = at(pos_ + 1) == 'f' || at(pos_ + 1) == 'n' || at(pos_ + 1) == 's'; break;
      case 'o': keyword = followed_by(pos_ + 1, "r"); break;
      case 'n': keyword = followed_by(pos_ + 1, "ot"); break;
      default: break;
    }
    if (!keyword && c < 0x80 && is_name_char(c)) {
      fail(fmt::format("invalid {} literal", kind), start, pos_ + 1);
    }
  }

  void op() {
    const unsigned char c = s_[pos_];
    const unsigned char d = at(pos_ + 1);
    const unsigned char e = at(pos_ + 2);
    auto one = [&](Tok k) { emit(k, pos_, pos_ + 1); pos_ += 1; };
    auto two = [&](Tok k) { emit(k, pos_, pos_ + 2); pos_ += 2; };
    auto three = [&](Tok k) { emit(k, pos_, pos_ + 3); pos_ += 3; };
    switch (c) {
      case '(': open_bracket(Tok::LPar, '('); return;
      case '[': open_bracket(Tok::LSqb, '['); return;
      case '{': open_bracket(Tok::LBrace, '{'); return;
      case ')': close_bracket(Tok::RPar, ')'); return;
      case ']': close_bracket(Tok::RSqb, ']'); return;
      case '}': close_bracket(Tok::RBrace, '}'); return;
      case ':':
        if (nbr_ > 0 && br_[nbr_ - 1] == 'F') {
          one(Tok::Colon);
          fs_[nfs_ - 1].state = FString::Spec;
          return;
        }
        if (d == '=') return two(Tok::ColonEqual);
        return one(Tok::Colon);
      case ',': return one(Tok::Comma);
      case ';': return one(Tok::Semi);
      case '.':
        if (d == '.' && e == '.') return three(Tok::Ellipsis);
        return one(Tok::Dot);
      case '+': return d == '=' ? two(Tok::PlusEqual) : one(Tok::Plus);
      case '-':
        if (d == '>') return two(Tok::Arrow);
        return d == '=' ? two(Tok::MinusEqual) : one(Tok::Minus);
      case '*':
        if (d == '*') return e == '=' ? three(Tok::DoubleStarEqual) : two(Tok::DoubleStar);
        return d == '=' ? two(Tok::StarEqual) : one(Tok::Star);
      case '/':
        if (d == '/') return e == '=' ? three(Tok::DoubleSlashEqual) : two(Tok::DoubleSlash);
        return d == '=' ? two(Tok::SlashEqual) : one(Tok::Slash);
      case '%': return d == '=' ? two(Tok::PercentEqual) : one(Tok::Percent);
      case '@': return d == '=' ? two(Tok::AtEqual) : one(Tok::At);
      case '&': return d == '=' ? two(Tok::AmperEqual) : one(Tok::Amper);
      case '|': return d == '=' ? two(Tok::VBarEqual) : one(Tok::VBar);
      case '^': return d == '=' ? two(Tok::CircumflexEqual) : one(Tok::Circumflex);
      case '~': return one(Tok::Tilde);
      case '<':
        if (d == '<') return e == '=' ? three(Tok::LeftShiftEqual) : two(Tok::LeftShift);
        return d == '=' ? two(Tok::LessEqual) : one(Tok::Less);
      case '>':
        if (d == '>') return e == '=' ? three(Tok::RightShiftEqual) : two(Tok::RightShift);
        return d == '=' ? two(Tok::GreaterEqual) : one(Tok::Greater);
      case '=': return d == '=' ? two(Tok::EqEqual) : one(Tok::Equal);
      case '!': return d == '=' ? two(Tok::NotEqual) : one(Tok::Exclamation);
      default: break;
    }
    if (c < 0x20 || c == 0x7F) {
      fail(fmt::format("invalid non-printable character U+{:04X}", c), pos_, pos_ + 1);
    }
    fail(fmt::format("invalid character '{}' (U+{:04X})", static_cast<char>(c), c), pos_,
         pos_ + 1);
  }

  const unsigned char* s_;
  uint32_t n_;
  uint32_t pos_ = 0;
  std::vector<Token>* toks_ = nullptr;
  std::vector<TextRange>& comments_;
  SyntaxError& error_;
  bool done_ = false;
  bool line_start_ = true;
  bool line_has_tokens_ = false;
  int nindent_ = 0;
  int indents_[kMaxIndent + 1] = {};
  int alt_indents_[kMaxIndent + 1] = {};
  int nbr_ = 0;
  char br_[kMaxBrackets] = {};
  uint32_t br_pos_[kMaxBrackets] = {};
  int nfs_ = 0;
  FString fs_[kMaxBrackets];
};

TokenSource::TokenSource(std::string_view text, std::vector<TextRange>& comments,
                         SyntaxError& error)
    : lexer_(std::make_unique<Lexer>(text, comments, error)) {
  lexer_->start();
}

TokenSource::~TokenSource() = default;

void TokenSource::fill(std::vector<Token>& tokens, size_t want) { lexer_->fill(tokens, want); }

bool tokenize(std::string_view text, std::vector<Token>& tokens,
              std::vector<TextRange>& comments, SyntaxError& error) {
  tokens.clear();
  comments.clear();
  if (text.size() >= 0xFFFFFFFFu) {
    error.message = "source is too large";
    error.range = {0, 0};
    return false;
  }
  try {
    TokenSource source(text, comments, error);
    source.fill(tokens, SIZE_MAX);
    return true;
  } catch (const SyntaxFail&) {
    return false;
  }
}

}  // namespace bv::python
