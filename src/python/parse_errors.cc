// Checks and messages that only run once a text has been found faulty, or
// for the rare token that may be one.
#include <fmt/format.h>

#include "python/parser.h"

namespace bv::python {
namespace {

// Tokenizer errors that CPython raises only when its parser asks for the
// token: after a syntax error they go unnoticed.
bool met_only_when_reached(std::string_view message) {
  return message == "unindent does not match any outer indentation level" ||
         message == "inconsistent use of tabs and spaces in indentation" ||
         message == "too many levels of indentation" ||
         message == "unexpected character after line continuation character" ||
         message == "unexpected EOF while parsing";
}

bool never_closed(std::string_view message) { return message.ends_with("' was never closed"); }

}  // namespace

uint32_t Parser::line_at(uint32_t offset) const {
  uint32_t line = 1;
  for (uint32_t i = 0; i < offset && i < text_.size(); ++i) {
    if (text_[i] == '\n' || (text_[i] == '\r' && (i + 1 == text_.size() || text_[i + 1] != '\n'))) {
      ++line;
    }
  }
  return line;
}

// CPython tokenizes the rest of the text after a syntax error: a tokenizer
// error there replaces it, and a bracket left open at the end does when it
// was opened on an earlier line. An unexpected indent is reported as it is.
void Parser::settle_error() {
  if (error_.message == "unexpected indent") return;
  const SyntaxError parse_error = error_;
  if (!lex_error_) {
    std::vector<Token> rest;
    try {
      do {
        rest.clear();
        source_.fill(rest, kFillChunk);
      } while (!rest.empty() && rest.back().kind != Tok::EndMarker);
    } catch (const SyntaxFail&) {
      lex_error_ = error_;
    }
  }
  error_ = parse_error;
  if (!lex_error_ || met_only_when_reached(lex_error_->message)) return;
  if (never_closed(lex_error_->message) &&
      line_at(lex_error_->range.start) >= line_at(parse_error.range.start)) {
    return;
  }
  error_ = *lex_error_;
}

void Parser::check_long_number(const Token& t) {
  const std::string_view number = text_of(t);
  if (number[0] == '0') return;  // zeros, or another base: no decimal conversion
  uint32_t digits = 0;
  for (const char c : number) {
    if (c == '_') continue;
    if (c < '0' || c > '9') return;  // a float or an imaginary number
    ++digits;
  }
  if (digits <= kMaxIntDigits) return;
  fail_at(fmt::format("Exceeds the limit ({} digits) for integer string conversion: value has {} "
                      "digits; use sys.set_int_max_str_digits() to increase the limit - Consider "
                      "hexadecimal for huge integer literals to avoid decimal conversion limits.",
                      kMaxIntDigits, digits),
          t);
}

void Parser::bad_not_equal(const Token& t) {
  if (t.kind == Tok::NotEqual) fail_at("with Barry as BDFL, use '<>' instead of '!='", t);
  fail("invalid syntax", t.start, t.start + 2);  // '<>' without Barry
}

// Where the ':' of a compound statement is missing. After `def`, `try`,
// `finally` and `else` nothing else may come; after the other keywords the
// colon is named only when the line ends there.
void Parser::missing_colon(const Token& keyword) {
  const Tok k = keyword.kind;
  if (k == Tok::Def || k == Tok::Try || k == Tok::Finally || k == Tok::Else ||
      kind() == Tok::Newline) {
    fail_at("expected ':'", cur());
  }
  invalid_syntax();
}

void Parser::missing_block(const Token& keyword) {
  std::string what;
  switch (keyword.kind) {
    case Tok::Def: what = "function definition"; break;
    case Tok::Class: what = "class definition"; break;
    case Tok::Star: what = "'except*' statement"; break;
    default: what = fmt::format("'{}' statement", text_of(keyword)); break;
  }
  fail_at(fmt::format("expected an indented block after {} on line {}", what,
                      line_at(keyword.start)),
          cur());
}

}  // namespace bv::python
