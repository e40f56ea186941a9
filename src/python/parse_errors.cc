// Checks and error decisions that only run once a text has been found faulty,
// or for the rare token that may be one.
#include <algorithm>
#include <optional>

#include "python/parser.h"

namespace bv::python {
namespace {

// Tokenizer errors that CPython raises only when its parser asks for the
// token: after a syntax error they go unnoticed.
bool met_only_when_reached(ErrorKind kind) {
  switch (kind) {
    case ErrorKind::UnindentMismatch:
    case ErrorKind::InconsistentTabs:
    case ErrorKind::TooDeeplyIndented:
    case ErrorKind::CharacterAfterContinuation:
    case ErrorKind::UnexpectedEof: return true;
    default: return false;
  }
}

bool is_closer(Tok k) { return k == Tok::RPar || k == Tok::RSqb || k == Tok::RBrace; }
bool is_opener(Tok k) { return k == Tok::LPar || k == Tok::LSqb || k == Tok::LBrace; }

// Tokens that can end an operand, and those that can begin one.
bool ends_operand(Tok k) {
  switch (k) {
    case Tok::Name:
    case Tok::Number:
    case Tok::String:
    case Tok::FStringEnd:
    case Tok::RPar:
    case Tok::RSqb:
    case Tok::RBrace:
    case Tok::True:
    case Tok::False:
    case Tok::None:
    case Tok::Ellipsis: return true;
    default: return false;
  }
}

bool starts_operand(Tok k) {
  switch (k) {
    case Tok::Name:
    case Tok::Number:
    case Tok::String:
    case Tok::FStringStart:
    case Tok::LPar:
    case Tok::LSqb:
    case Tok::LBrace:
    case Tok::Minus:
    case Tok::Plus:
    case Tok::Tilde:
    case Tok::Not:
    case Tok::Lambda:
    case Tok::Await:
    case Tok::True:
    case Tok::False:
    case Tok::None:
    case Tok::Ellipsis: return true;
    default: return false;
  }
}

// Tokens inside an expression at the level of `or` (besides brackets and
// strings, which are stepped over whole, and '*' and '**').
bool inside_disjunction(Tok k) {
  switch (k) {
    case Tok::Name:
    case Tok::Number:
    case Tok::String:
    case Tok::True:
    case Tok::False:
    case Tok::None:
    case Tok::Ellipsis:
    case Tok::Dot:
    case Tok::Plus:
    case Tok::Minus:
    case Tok::Slash:
    case Tok::DoubleSlash:
    case Tok::Percent:
    case Tok::At:
    case Tok::Tilde:
    case Tok::VBar:
    case Tok::Amper:
    case Tok::Circumflex:
    case Tok::LeftShift:
    case Tok::RightShift:
    case Tok::Less:
    case Tok::Greater:
    case Tok::EqEqual:
    case Tok::NotEqual:
    case Tok::LessEqual:
    case Tok::GreaterEqual:
    case Tok::In:
    case Tok::Not:
    case Tok::Is:
    case Tok::And:
    case Tok::Or:
    case Tok::Await: return true;
    default: return false;
  }
}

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
  if (error_.kind == ErrorKind::UnexpectedIndent) return;
  // A generic error at an indent is that indent's fault.
  if (error_.kind == ErrorKind::InvalidSyntax && pos_ >= base_ && pos_ - base_ < toks_.size() &&
      toks_[pos_ - base_].kind == Tok::Indent && toks_[pos_ - base_].start == error_.range.start) {
    error_.kind = ErrorKind::UnexpectedIndent;
    return;
  }
  // The line the parser had reached, which a bracket left open must precede.
  uint32_t reached = error_.range.start;
  if (pos_ >= base_ && pos_ - base_ < toks_.size()) {
    reached = std::max(reached, toks_[pos_ - base_].start);
  }
  if (error_.kind == ErrorKind::InvalidSyntax) {
    try {
      refine_invalid_syntax(reached);
    } catch (const SyntaxFail&) {
      if (lex_failed_) return;  // the second look reached the tokenizer's error
    }
  }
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
  if (!lex_error_ || met_only_when_reached(lex_error_->kind)) return;
  if (lex_error_->kind == ErrorKind::NeverClosed &&
      line_at(lex_error_->range.start) >= line_at(reached)) {
    return;
  }
  error_ = *lex_error_;
}

void Parser::check_long_number(const Token& t) {
  if (t.kind != Tok::Number) return;
  const std::string_view number = text_of(t);
  if (number[0] == '0') return;  // zeros, or another base: no decimal conversion
  uint32_t digits = 0;
  for (const char c : number) {
    if (c == '_') continue;
    if (c < '0' || c > '9') return;  // a float or an imaginary number
    ++digits;
  }
  if (digits <= kMaxIntDigits) return;
  fail_at(ErrorKind::IntegerTooLong, t, {}, digits);
}

void Parser::barry_operator() {
  const Token t = cur();
  if (t.kind == Tok::NotEqual) fail_at(ErrorKind::BarryNotEqual, t);
  if (t.kind == Tok::Less && kind(1) == Tok::Greater && tok(pos_ + 1).start == t.end) ++pos_;
}

// Where the ':' of a compound statement is missing. After `def`, `try`,
// `finally` and `else` nothing else may come; after the other keywords the
// colon is named only when the line ends there.
void Parser::missing_colon(Token keyword) {
  const Tok k = keyword.kind;
  if (k == Tok::Def || k == Tok::Try || k == Tok::Finally || k == Tok::Else ||
      kind() == Tok::Newline) {
    fail_at(ErrorKind::ExpectedColon, cur());
  }
  invalid_syntax();
}

void Parser::missing_block(Token keyword) {
  Token at = cur();
  // At the end of the text CPython places the fault at the end of the last
  // line, not on the empty line after its line break.
  const auto size = static_cast<uint32_t>(text_.size());
  if (at.start == size && size > 0 && (text_[size - 1] == '\n' || text_[size - 1] == '\r')) {
    at.start = at.end = size - (size > 1 && text_.substr(size - 2) == "\r\n" ? 2 : 1);
  }
  fail_at(ErrorKind::ExpectedIndentedBlock, at,
          keyword.kind == Tok::Star ? "except*" : text_of(keyword), line_at(keyword.start));
}

void Parser::double_starred_group() {
  const Token star = cur();
  if (speculate([&] {
        advance();
        expression();
        if (kind() != Tok::RPar) invalid_syntax();
      })) {
    fail_at(ErrorKind::DoubleStarredHere, star);
  }
  fail_at(ErrorKind::InvalidSyntax, star);
}

void Parser::bad_assignment(const Expr& target, bool first) {
  if (target.kind == Expr::Yield && !target.parens) {
    fail(ErrorKind::AssignToYield, target.start, target.end);
  }
  // `target = value` as a statement of its own, where the target could be
  // an operand of a comparison: CPython suggests '=='.
  if (first && comparison_operand(target)) {
    const SyntaxError saved = error_;
    if (speculate([&] {
          binary(1);
          if (kind() == Tok::Equal || kind() == Tok::ColonEqual) invalid_syntax();
        })) {
      fail(ErrorKind::AssignInsteadOfEquals, target.start, target.end, describe(target));
    }
    error_ = saved;
  }
  bad_target(target, ErrorKind::CannotAssign);
}

bool Parser::expression_follows(uint32_t& reached) {
  const size_t at = pos_;
  const bool parsed = speculate([&] { expression(); });
  reached = std::max(reached, parsed ? tok(pos_ - 1).start : error_.range.start);
  if (parsed) return true;
  switch (tok(at).kind) {
    case Tok::Name:
    case Tok::Number:
    case Tok::String:
    case Tok::True:
    case Tok::False:
    case Tok::None:
    case Tok::Ellipsis:
      pos_ = at + 1;  // an atom at least
      return true;
    default: return false;
  }
}

// A generic error at a token that begins an expression right after one
// that ends: inside brackets CPython guesses a missing comma, and after
// `print` or `exec` a Python 2 statement.
void Parser::refine_invalid_syntax(uint32_t& reached) {
  const size_t at = pos_;
  if (at <= base_ || at - base_ >= toks_.size()) return;
  auto token = [&](size_t i) { return toks_[i - base_]; };
  const Token next = token(at);
  if (error_.range.start != next.start) return;
  if (token(at - 1).kind == Tok::Star) {
    star_without_operand(at - 1);
    return;
  }
  if (token(at - 1).kind == Tok::Colon && (next.kind == Tok::RBrace || next.kind == Tok::Comma)) {
    missing_dict_value(at - 1);
    return;
  }
  if (!starts_operand(next.kind) || !ends_operand(token(at - 1).kind)) return;
  // The expression at the level of `or` that ends before `next`.
  size_t first = at;
  for (;;) {
    if (first == 0) break;
    if (first <= base_) return;  // its start is no longer held
    const Tok k = token(first - 1).kind;
    if (is_closer(k) || k == Tok::FStringEnd) {
      int depth = 0;
      size_t i = first - 1;
      for (;; --i) {
        const Tok m = token(i).kind;
        if (k == Tok::FStringEnd ? m == Tok::FStringEnd : is_closer(m)) ++depth;
        if (k == Tok::FStringEnd ? m == Tok::FStringStart : is_opener(m)) --depth;
        if (depth == 0) break;
        if (i == base_) return;
      }
      first = i;
    } else if (k == Tok::Star || k == Tok::DoubleStar) {
      if (first - 1 <= base_ || !ends_operand(token(first - 2).kind)) break;
      --first;
    } else if (inside_disjunction(k)) {
      --first;
    } else {
      break;
    }
  }
  if (first == at) return;
  const Token start = token(first);
  const Tok before = first > 0 ? token(first - 1).kind : Tok::Newline;
  const std::string_view name = start.kind == Tok::Name ? text_of(start) : "";
  pos_ = at;
  depth_ = 0;
  if (first == at - 1 && (name == "print" || name == "exec")) {
    if (next.kind != Tok::LPar && expression_follows(reached)) {
      fail(ErrorKind::MissingParentheses, start.start, tok(pos_ - 1).end, name);
    }
    return;
  }
  // Comprehension clauses and lambda parameters hold no expression there.
  if (before == Tok::For || before == Tok::If || before == Tok::Lambda) return;
  if (name == "match" || name == "case" || name == "_" || name == "type") return;
  if (start.kind == Tok::Name &&
      (token(first + 1).kind == Tok::String || token(first + 1).kind == Tok::FStringStart)) {
    return;
  }
  // Only inside brackets, and not those of parameters or imported names;
  // the next expression is read all the same, as CPython does.
  const OpenBracket enclosing = open_bracket_before(first);
  if (enclosing.dropped) return;  // the bracket is no longer held
  const bool inside = enclosing.at.has_value();
  const size_t open = enclosing.at.value_or(0);
  if (inside) {
    const Tok before_open = open > base_ ? token(open - 1).kind : Tok::Newline;
    if (before_open == Tok::Import) return;
    const bool parameter = before == Tok::LPar || before == Tok::Comma || before == Tok::Star ||
                           before == Tok::DoubleStar || before == Tok::Slash;
    if (parameter && before_open == Tok::Name && open >= base_ + 2 &&
        token(open - 2).kind == Tok::Def) {
      return;
    }
    // After '*' or '**' only a call's argument is a full expression, and
    // so is a starred first item, which might begin a comprehension.
    const bool call = token(open).kind == Tok::LPar && ends_operand(before_open);
    if (before == Tok::DoubleStar && !call) return;
    if (before == Tok::Star && !call && open + 2 != first) return;
  }
  const SyntaxError generic = error_;
  if (expression_follows(reached) && inside) {
    fail(ErrorKind::MissingComma, start.start, tok(pos_ - 1).end);
  }
  error_ = generic;
}

// A ':' inside braces with no value after it.
void Parser::missing_dict_value(size_t colon) {
  const std::optional<size_t> open = open_bracket_before(colon).at;
  if (open && toks_[*open - base_].kind == Tok::LBrace)
    fail_at(ErrorKind::MissingDictValue, toks_[colon - base_]);
}

Parser::OpenBracket Parser::open_bracket_before(size_t from) const {
  int depth = 0;
  for (size_t i = from; i > base_; --i) {
    const Tok k = toks_[i - 1 - base_].kind;
    if (k == Tok::Newline || k == Tok::Indent || k == Tok::Dedent) return {};
    if (is_closer(k)) ++depth;
    if (is_opener(k) && depth-- == 0) return {i - 1, false};
  }
  return {std::nullopt, base_ > 0};
}

// Whether CPython would read `e` as an operand of a comparison (and not as
// a tuple, list, generator or one of the constants True, False and None).
bool Parser::comparison_operand(const Expr& e) const {
  if (e.parens) return e.kind != Expr::Tuple && e.kind != Expr::Generator;
  switch (e.kind) {
    case Expr::Tuple:
    case Expr::List:
    case Expr::Constant:
    case Expr::Compare:
    case Expr::BoolOp:
    case Expr::IfExp:
    case Expr::Lambda:
    case Expr::NamedExpr:
    case Expr::Yield:
    case Expr::Starred: return false;
    case Expr::UnaryOp: return text_.substr(e.start, 3) != "not";
    default: return true;
  }
}

// A '*' with nothing to unpack, as an item in brackets: named so among a
// call's arguments or a subscript's items, and first in parentheses; in a
// list, set or tuple display it is invalid syntax.
void Parser::star_without_operand(size_t star) {
  auto token = [&](size_t i) { return toks_[i - base_]; };
  if (star <= base_) return;
  const Tok before = token(star - 1).kind;
  if (!is_opener(before) && before != Tok::Comma) return;
  const std::optional<size_t> open = open_bracket_before(star).at;
  if (!open) return;
  const Tok bracket = token(*open).kind;
  if (bracket == Tok::LBrace) return;
  const bool applied = *open > base_ && ends_operand(token(*open - 1).kind);
  if (applied || (bracket == Tok::LPar && is_opener(before))) {
    fail_at(ErrorKind::InvalidStar, token(star));
  }
}

void Parser::parenthesized_parameters(bool lambda) {
  const Token open = cur();
  const bool grouped = speculate([&] {
    advance();
    for (;;) {
      expect(Tok::Name);
      if (!lambda && accept(Tok::Colon)) expression();
      if (!accept(Tok::Comma) || kind() == Tok::RPar) break;
    }
    if (kind() != Tok::RPar) invalid_syntax();
  });
  if (!grouped) return;
  fail(lambda ? ErrorKind::ParenthesizedLambdaParameters : ErrorKind::ParenthesizedParameters,
       open.start, cur().end);
}

}  // namespace bv::python
