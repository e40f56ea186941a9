#include "python/parser.h"

namespace bv::python {

namespace {
constexpr size_t kCompactAfter = 1 << 14;
}  // namespace

Parser::Parser(std::string_view text, Module& out, SyntaxError& error, ParseScratch& scratch,
               Utf8Text utf8)
    : text_(text),
      out_(out),
      error_(error),
      scratch_(scratch),
      toks_(scratch.tokens),
      source_(text, out.comments, error, utf8) {}

// The tokenizer stops at its first error, which the parser meets only when
// it asks for a token past the last good one: a syntax error before that
// point may still be the one reported (see settle_error).
Token Parser::refill(size_t index) {
  if (!lex_error_ && (toks_.empty() || toks_.back().kind != Tok::EndMarker)) {
    if (speculating_ == 1 && !rewind_.kept) keep_rewind_point();
    compact();
    try {
      source_.fill(toks_, index - base_ + kFillChunk);
    } catch (const SyntaxFail&) {
      lex_error_ = error_;
    }
  }
  const size_t rel = index - base_;
  if (rel < toks_.size()) return toks_[rel];
  if (lex_error_) {
    error_ = *lex_error_;
    lex_failed_ = true;
    throw SyntaxFail{};
  }
  return toks_.back();
}

// Drops tokens already consumed, keeping a few for look-behind, so memory
// follows the lookahead rather than the file. Within a speculative parse,
// only once the outermost one has a rewind point to return to.
void Parser::compact() {
  constexpr size_t kKeepBehind = 16;
  const size_t used = pos_ - base_;
  if (speculating_ > 1 || (speculating_ == 1 && !rewind_.kept)) return;
  if (used < kCompactAfter + kKeepBehind || used > toks_.size()) return;
  const size_t drop = used - kKeepBehind;
  toks_.erase(toks_.begin(), toks_.begin() + static_cast<std::ptrdiff_t>(drop));
  base_ += drop;
}

void Parser::keep_rewind_point() {
  rewind_.tokens.assign(toks_.begin(), toks_.end());
  rewind_.base = base_;
  rewind_.comments = out_.comments.mark();
  rewind_.lex_error = lex_error_;
  source_.save();
  rewind_.kept = true;
}

// Puts the token buffer back as it was at the rewind point, if there is one:
// the tokenizer goes on from there, adding again the comments it finds.
void Parser::rewind() {
  if (!rewind_.kept) return;
  source_.rewind();
  toks_.swap(rewind_.tokens);
  base_ = rewind_.base;
  out_.comments.truncate(rewind_.comments);
  lex_error_ = std::move(rewind_.lex_error);
  forget_rewind_point();
}

void Parser::forget_rewind_point() {
  if (!rewind_.kept) return;
  source_.forget();
  rewind_.tokens = {};
  rewind_.lex_error.reset();
  rewind_.kept = false;
}

bool Parser::is_soft(size_t ahead, std::string_view word) {
  const Token t = tok(pos_ + ahead);
  return t.kind == Tok::Name && text_of(t) == word;
}

void Parser::fail(ErrorKind kind, uint32_t start, uint32_t end, std::string_view text,
                  uint32_t number) {
  error_.kind = kind;
  error_.text.assign(text);
  error_.number = number;
  const auto size = static_cast<uint32_t>(text_.size());
  start = start < size ? start : size;
  end = end < size ? end : size;
  error_.range = {start, end < start ? start : end};
  throw SyntaxFail{};
}

void Parser::bad_target(const Expr& e, ErrorKind kind) { fail(kind, e.start, e.end, describe(e)); }

void Parser::bad_named(const Expr& e) {
  fail(ErrorKind::NamedExprTarget, e.start, e.end, describe(e));
}

void Parser::enter(uint32_t at) {
  if (++depth_ > 1000) fail(ErrorKind::NestedTooDeeply, at, at + 1);
}

bool valid_store(const Expr& e) {
  switch (e.kind) {
    case Expr::Name:
    case Expr::Attribute:
    case Expr::Subscript: return true;
    case Expr::Tuple:
    case Expr::List:
    case Expr::Starred: return e.store_ok;
    default: return false;
  }
}

bool valid_del(const Expr& e) {
  switch (e.kind) {
    case Expr::Name:
    case Expr::Attribute:
    case Expr::Subscript: return true;
    case Expr::Tuple:
    case Expr::List: return e.del_ok;
    default: return false;
  }
}

const char* describe(const Expr& e) {
  switch (e.kind) {
    case Expr::Name: return "name";
    case Expr::Attribute: return "attribute";
    case Expr::Subscript: return "subscript";
    case Expr::Starred: return "starred";
    case Expr::Tuple: return "tuple";
    case Expr::List: return "list";
    case Expr::Call: return "function call";
    case Expr::String:
    case Expr::Bytes:
    case Expr::Number:
    case Expr::Ellipsis: return "literal";
    case Expr::FString: return "f-string expression";
    case Expr::Constant: return "constant";
    case Expr::Lambda: return "lambda";
    case Expr::IfExp: return "conditional expression";
    case Expr::Compare: return "comparison";
    case Expr::NamedExpr: return "named expression";
    case Expr::Yield: return "yield expression";
    case Expr::Await: return "await expression";
    case Expr::Dict: return "dict literal";
    case Expr::Set: return "set display";
    case Expr::Comprehension: return "comprehension";
    case Expr::Generator: return "generator expression";
    default: return "expression";
  }
}

}  // namespace bv::python
