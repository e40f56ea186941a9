// The match statement and its patterns.
#include "python/parser.h"

namespace bv::python {

// At a statement starting with the soft keyword `match`: parses a match
// statement when the line is one ("match subject:" and a line break),
// else restores the position and returns false.
bool Parser::try_match() {
  const Token keyword = cur();
  // Speculative, so a line that starts with the name but is an ordinary statement, such as `match
  // = 1`, is left to the caller.
  const bool is_match = speculate([&] {
    advance();
    Expr subject = star_named_expression();
    // A subject may be an unparenthesized tuple, `match a, *b:`; a lone starred subject is
    // refused.
    if (kind() == Tok::Comma) {
      while (accept(Tok::Comma)) {
        if (kind() == Tok::Colon) break;
        star_named_expression();
      }
    } else if (subject.kind == Expr::Starred) {
      invalid_syntax();
    }
    // The subject must end in ':' followed directly by a line break.
    if (kind() != Tok::Colon || kind(1) != Tok::Newline) invalid_syntax();
  });
  if (!is_match) return false;
  begin_statement();
  // The ':' and line break were checked during speculation, so they are skipped.
  pos_ += 2;  // ':' and the line break
  if (kind() != Tok::Indent) missing_block(keyword);
  advance();
  while (kind() != Tok::Dedent && kind() != Tok::EndMarker) case_block();
  accept(Tok::Dedent);
  return true;
}

void Parser::case_block() {
  // Every statement in the match body must be a case.
  if (!is_soft(0, "case")) fail_at(ErrorKind::ExpectedCase, cur());
  const Token keyword = advance();
  patterns();
  // An optional guard after the patterns is a named expression.
  if (accept(Tok::If)) named_expression();
  block(keyword);
}

// The patterns of a case: one pattern or an unparenthesized sequence.
void Parser::patterns() {
  bool starred = false;
  if (kind() == Tok::Star) {
    advance();
    capture_target(expect(Tok::Name));
    starred = true;
  } else {
    pattern();
  }
  if (kind() != Tok::Comma) {
    // `case *rest:` alone fails; a star needs a comma-separated sequence.
    if (starred) invalid_syntax();
    return;
  }
  while (accept(Tok::Comma)) {
    // A trailing comma is allowed before ':' or a guard.
    if (kind() == Tok::Colon || kind() == Tok::If) break;
    if (accept(Tok::Star)) {
      capture_target(expect(Tok::Name));
    } else {
      pattern();
    }
  }
}

void Parser::capture_target(const Token& t) {
  const Tok next = kind();
  // A name followed by '.', '(' or '=' cannot be a capture target here.
  if (next == Tok::Dot || next == Tok::LPar || next == Tok::Equal) {
    fail_at(ErrorKind::InvalidPatternTarget, t);
  }
}

void Parser::pattern() {
  or_pattern();
  if (accept(Tok::As)) {
    const Token t = expect(Tok::Name, ErrorKind::InvalidPatternTarget);
    // `as _` is refused; the target must bind a name.
    if (text_of(t) == "_") fail_at(ErrorKind::UnderscoreTarget, t);
    capture_target(t);
  }
}

void Parser::or_pattern() {
  closed_pattern();
  while (accept(Tok::VBar)) closed_pattern();
}

void Parser::closed_pattern() {
  const Token t = cur();
  switch (t.kind) {
    case Tok::Number:
    case Tok::Minus:
    case Tok::Plus: signed_number(true); return;
    case Tok::String:
    case Tok::FStringStart:
    case Tok::None:
    case Tok::True:
    case Tok::False: literal_or_value_pattern(false); return;
    case Tok::LPar: {
      enter(t.start);
      advance();
      if (kind() != Tok::RPar) {
        if (kind() == Tok::Star) {
          advance();
          capture_target(expect(Tok::Name));
          // `(*a)` needs a comma to be a sequence.
          if (kind() != Tok::Comma) invalid_syntax();
        } else {
          pattern();
        }
        if (kind() == Tok::Comma) {
          advance();
          sequence_items(Tok::RPar);
          leave();
          return;
        }
      }
      // A single pattern in parentheses is a group; `()` is an empty sequence.
      expect(Tok::RPar);
      leave();
      return;
    }
    case Tok::LSqb:
      enter(t.start);
      advance();
      sequence_items(Tok::RSqb);
      leave();
      return;
    case Tok::LBrace:
      enter(t.start);
      mapping_pattern();
      leave();
      return;
    case Tok::Name: {
      advance();
      bool dotted = false;
      while (accept(Tok::Dot)) {
        expect(Tok::Name);
        dotted = true;
      }
      // A name or dotted name followed by '(' is a class pattern.
      if (kind() == Tok::LPar) {
        enter(t.start);
        advance();
        class_arguments();
        leave();
        return;
      }
      // A dotted name is a value pattern; only a bare name is checked as a capture.
      if (!dotted) capture_target(t);
      return;
    }
    default: invalid_syntax();
  }
}

// Literal patterns and mapping keys: numbers, strings, None, True, False,
// and (for keys) dotted names.
void Parser::literal_or_value_pattern(bool key) {
  const Token t = cur();
  switch (t.kind) {
    case Tok::Number:
    case Tok::Minus:
    case Tok::Plus: signed_number(true); return;
    case Tok::String:
    case Tok::FStringStart:
      // f-strings are refused only when the pattern is compiled.
      strings();
      return;
    case Tok::None:
    case Tok::True:
    case Tok::False: advance(); return;
    case Tok::Name:
      // As a key only a dotted name is allowed: a bare name fails.
      if (key) {
        advance();
        if (kind() != Tok::Dot) invalid_syntax();
        while (accept(Tok::Dot)) expect(Tok::Name);
        return;
      }
      break;
    default: break;
  }
  invalid_syntax();
}

namespace {
bool imaginary(std::string_view number) {
  return !number.empty() && (number.back() == 'j' || number.back() == 'J');
}
}  // namespace

void Parser::signed_number(bool allow_complex) {
  if (!accept(Tok::Minus)) accept(Tok::Plus);
  const Token real = expect(Tok::Number);
  check_number(real);
  // Complex literals are `real + imag` or `real - imag`: the first part must not be imaginary, the
  // second must.
  if (!allow_complex || (kind() != Tok::Plus && kind() != Tok::Minus)) return;
  if (imaginary(text_of(real))) fail_at(ErrorKind::RealNumberRequired, real);
  advance();
  const Token imag = expect(Tok::Number);
  check_number(imag);
  if (!imaginary(text_of(imag))) fail_at(ErrorKind::ImaginaryNumberRequired, imag);
}

void Parser::sequence_items(Tok close) {
  while (kind() != close) {
    if (accept(Tok::Star)) {
      capture_target(expect(Tok::Name));
    } else {
      pattern();
    }
    if (!accept(Tok::Comma)) break;
  }
  // The closing token is required even after a trailing comma.
  expect(close);
}

void Parser::mapping_pattern() {
  advance();
  while (kind() != Tok::RBrace) {
    if (accept(Tok::DoubleStar)) {
      const Token name = expect(Tok::Name);
      // `**_` is refused.
      if (text_of(name) == "_") invalid_syntax();
      accept(Tok::Comma);
      if (kind() != Tok::RBrace) {
        // Keys after the rest: named when they read as a mapping's items.
        if (tok(pos_ - 1).kind == Tok::Comma && speculate([&] {
              for (;;) {
                literal_or_value_pattern(true);
                expect(Tok::Colon);
                pattern();
                if (!accept(Tok::Comma) || kind() == Tok::RBrace) break;
              }
              expect(Tok::RBrace);
            })) {
          // Items after the rest that still read as a mapping's items make the error name the '**'
          // as not last.
          fail_at(ErrorKind::DoubleStarNotLast, name);
        }
        invalid_syntax();
      }
      break;
    }
    literal_or_value_pattern(true);
    expect(Tok::Colon);
    pattern();
    if (!accept(Tok::Comma)) break;
  }
  expect(Tok::RBrace);
}

void Parser::class_arguments() {
  bool keyword = false;
  while (kind() != Tok::RPar) {
    // After a keyword argument any positional pattern fails.
    if (kind() == Tok::Name && kind(1) == Tok::Equal) {
      pos_ += 2;
      pattern();
      keyword = true;
    } else {
      if (keyword) fail_at(ErrorKind::PositionalPatternAfterKeyword, cur());
      pattern();
    }
    if (!accept(Tok::Comma)) break;
  }
  expect(Tok::RPar);
}

}  // namespace bv::python
