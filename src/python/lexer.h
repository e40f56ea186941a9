// The tokenizer's state machine; its parts are split over tokenizer.cc,
// lex_string.cc and lex_number.cc.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "python/parse.h"
#include "python/token.h"
#include "python/tokenizer.h"

namespace bv::python {

constexpr int kMaxIndent = 100;          // indentation levels, as in CPython
constexpr int kMaxBrackets = 200;        // nested brackets, as in CPython
constexpr int kMaxFieldNesting = 3;      // replacement fields inside format specs
constexpr int kMaxFStringNesting = 150;  // f- and t-strings nested this deep are refused
constexpr int kTabSize = 8;

// Character classes of bytes, looked up in one table.
enum : uint8_t {
  kNameChar = 1,
  kNameStart = 2,
  kDigit = 4,
  kStringStop = 8,  // ends a run of ordinary string content
};

inline constexpr std::array<uint8_t, 256> make_classes() {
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
inline constexpr std::array<uint8_t, 256> kClasses = make_classes();

inline bool is_digit(unsigned char c) { return kClasses[c] & kDigit; }
inline bool is_hex(unsigned char c) {
  return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
inline bool is_name_char(unsigned char c) { return kClasses[c] & kNameChar; }
inline bool is_name_start(unsigned char c) { return kClasses[c] & kNameStart; }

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
  Lexer(std::string_view text, CommentList& comments, SyntaxError& error)
      : s_(reinterpret_cast<const unsigned char*>(text.data())),
        n_(static_cast<uint32_t>(text.size())),
        comments_(comments),
        error_(error) {}

  void start(Utf8Text utf8) {
    check_text(utf8);
    pos_ = (n_ >= 3 && s_[0] == 0xEF && s_[1] == 0xBB && s_[2] == 0xBF) ? 3 : 0;
  }

  // Adds tokens to `toks` until it holds `want` or the end is reached.
  void fill(std::vector<Token>& toks, size_t want);

 private:
  // Fails with the fault `kind` over [start, end), and the text or number
  // its message names, if any.
  [[noreturn]] void fail(ErrorKind kind, uint32_t start, uint32_t end, std::string_view text = {},
                         uint32_t number = 0) {
    error_.kind = kind;
    error_.text.assign(text);
    error_.number = number;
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

  void skip_blanks() {
    while (pos_ < n_ && (s_[pos_] == ' ' || s_[pos_] == '\t' || s_[pos_] == '\f')) ++pos_;
  }

  uint32_t line_number(uint32_t offset) const;
  void check_text(Utf8Text utf8);
  // Lexes one token, or one line break, comment or indentation.
  void step();
  // Lexes the tokens most lines are made of, and stops before anything
  // else, which step() then lexes.
  void plain_tokens(std::vector<Token>& toks, size_t want);
  void comment();
  void continuation();
  // Measures the indentation of a new logical line and emits Indent or
  // Dedent tokens; blank and comment-only lines do not count.
  void indentation();
  [[noreturn]] void tab_error(uint32_t line);
  void finish();
  void name();
  bool string_prefix(uint32_t start, uint32_t len, uint8_t& flags) const;
  void open_bracket(Tok kind, char c);
  void close_bracket(Tok kind, char c);
  [[noreturn]] void mismatched_bracket(char close, char open);
  void op();

  // Checks the escape sequence at pos_ (a backslash) of a non-raw literal and
  // moves past it.
  void escape(bool bytes);
  void hex_digits(uint32_t start, uint32_t count, ErrorKind fault);
  void named_escape(uint32_t start);
  // A whole string or bytes literal whose prefix starts at `start` and
  // whose opening quote is at pos_.
  void string(uint32_t start, uint8_t flags);
  [[noreturn]] void non_ascii_bytes(uint32_t start);
  [[noreturn]] void unterminated(uint32_t start, bool triple, bool f);
  void fstring_start(uint32_t start, uint8_t flags);
  // Literal text of the innermost f-string (or of a format spec), up to a
  // replacement field, the end of the format specifier, or the closing quote.
  void lex_fstring_text();

  void number();
  [[noreturn]] void leading_zeros(uint32_t start);
  void decimal_tail();
  void radix_number(uint32_t start, const char* kind, bool (*ok)(unsigned char));
  bool followed_by(uint32_t i, const char* word) const;
  // A number may be followed directly by a keyword that can legally come
  // next ("1if x else 2"), but not by other name characters.
  void end_of_number(uint32_t start, const char* kind);

  const unsigned char* s_;
  uint32_t n_;
  uint32_t pos_ = 0;
  std::vector<Token>* toks_ = nullptr;
  CommentList& comments_;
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

}  // namespace bv::python
