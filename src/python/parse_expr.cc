// Expressions: precedence levels, atoms, displays, calls and f-strings.
#include "python/parser.h"

namespace bv::python {
namespace {

// Sets only the kind and the source span; callers that need store_ok, del_ok, parens or plain set
// them on the result afterwards.
Expr make(Expr::Kind kind, uint32_t start, uint32_t end) {
  Expr e;
  e.kind = kind;
  e.start = start;
  e.end = end;
  return e;
}

// Binding strength of a binary operator from '|' (1) to '*' (6); 0 when the
// token is not one.
int binary_prec(Tok k) {
  // Higher binds tighter: binary() starts at 1 and climbs, so in `a | b + c` the '+' (5) is read
  // inside the right operand of '|' (1).
  switch (k) {
    case Tok::VBar: return 1;
    case Tok::Circumflex: return 2;
    case Tok::Amper: return 3;
    case Tok::LeftShift:
    case Tok::RightShift: return 4;
    case Tok::Plus:
    case Tok::Minus: return 5;
    case Tok::Star:
    case Tok::Slash:
    case Tok::DoubleSlash:
    case Tok::Percent:
    case Tok::At: return 6;
    default: return 0;
  }
}

// 'not in' and 'is not' are two tokens: comparison() recognizes them by their first token, so In
// and Is stand here and Not is handled there.
bool is_compare_op(Tok k) {
  switch (k) {
    case Tok::Less:
    case Tok::Greater:
    case Tok::EqEqual:
    case Tok::NotEqual:
    case Tok::LessEqual:
    case Tok::GreaterEqual:
    case Tok::In:
    case Tok::Is: return true;
    default: return false;
  }
}

// Accumulates the target validity of a tuple or list's elements.
struct Elements {
  // Stays true only while every element added is a valid assignment target; one bad element makes
  // the whole tuple or list unassignable.
  bool store = true;
  // The same rule for del: one element that cannot be deleted clears it for the whole display.
  bool del = true;
  void add(const Expr& e) {
    store = store && valid_store(e);
    del = del && valid_del(e);
  }
  // Copies the accumulated flags onto a new node, so the element nodes themselves need not be
  // kept.
  Expr finish(Expr::Kind kind, uint32_t start, uint32_t end) const {
    Expr e = make(kind, start, end);
    e.store_ok = store;
    e.del_ok = del;
    return e;
  }
};

// Whether an expression unparenthesized at the level of `or` or above would
// be more than a bitwise or; `not_first` when 'not' or 'lambda' began it.
bool wider_than_bitwise_or(const Expr& e, bool not_first) {
  // 'not x' parses to the same UnaryOp kind as '-x', so its kind cannot tell them apart; the
  // caller passes the first token's kind instead.
  if (not_first) return true;
  // A parenthesized operand counts as an atom, so `(a or b)` passes as a bitwise or.
  if (e.parens) return false;
  return e.kind == Expr::Compare || e.kind == Expr::BoolOp || e.kind == Expr::IfExp ||
         e.kind == Expr::Lambda;
}

}  // namespace

// Used after a comma to tell a following element from a trailing comma; Star is listed so a
// starred element can follow, and any token not listed, such as '=', ')' or a newline, ends the
// sequence.
bool Parser::starts_expression() {
  switch (kind()) {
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
    case Tok::Star:
    case Tok::Ellipsis:
    case Tok::True:
    case Tok::False:
    case Tok::None: return true;
    default: return false;
  }
}

// star_expressions: one star_expression, or a tuple of them without brackets.
Expr Parser::star_expressions() {
  // With no comma the single expression is returned unwrapped; `a,` gives a one-element tuple.
  Expr first = star_expression();
  if (kind() != Tok::Comma) return first;
  Elements elems;
  elems.add(first);
  uint32_t end = first.end;
  while (accept(Tok::Comma)) {
    // The comma's end is taken first, so a trailing comma falls inside the tuple's span.
    end = tok(pos_ - 1).end;
    // A comma followed by something that cannot start an expression is a trailing comma and ends
    // the tuple.
    if (!starts_expression()) break;
    Expr e = star_expression();
    elems.add(e);
    end = e.end;
  }
  return elems.finish(Expr::Tuple, first.start, end);
}

Expr Parser::star_expression() {
  if (kind() == Tok::Star) {
    // The operand is read at the bitwise-or level, so in `*a or b` the star takes only `a`.
    const uint32_t start = advance().start;
    Expr inner = binary(1);
    Expr e = make(Expr::Starred, start, inner.end);
    // A starred node is assignable only when its operand is, and never when that operand is itself
    // starred.
    e.store_ok = valid_store(inner) && inner.kind != Expr::Starred;
    return e;
  }
  return expression();
}

Expr Parser::star_named_expression() {
  if (kind() == Tok::Star) return star_expression();
  return named_expression();
}

// A display's item that begins with '*' or '**'.
Expr Parser::starred_sequence_item() {
  // A '**' here does not return normally: dict_unpacking_here reports an error whether or not an
  // operand parses after it.
  if (kind() == Tok::DoubleStar) dict_unpacking_here();
  // The index of '*' lets the operand be reread from the token right after it.
  const size_t star = pos_;
  Expr e = star_expression();
  if (kind() == Tok::If) [[unlikely]] {
    // `*a if b else c` unpacks only its first part unless parenthesized.
    const size_t after = pos_;
    // Rereads from after the '*' at the full expression level, to see whether an if-else was meant
    // to be inside the unpacking.
    pos_ = star + 1;
    Expr whole;
    if (speculate([&] { whole = expression(); })) {
      if (whole.kind == Expr::IfExp) {
        // `*a if b else c` reads as an IfExp and is refused with a span from the '*' to the end of
        // the else part.
        fail(ErrorKind::StarredConditional, tok(star).start, whole.end);
      }
    } else if (error_.kind == ErrorKind::UnpackElsePart ||
               error_.kind == ErrorKind::DictUnpackElsePart ||
               error_.kind == ErrorKind::ExpectedElse) {
      // When the rereading stopped on a starred or missing else part, it is read once more outside
      // speculate so that the specific error is reported.
      pos_ = star + 1;
      expression();
    }
    // Otherwise the position returns to just after the short operand, and the 'if' is left for the
    // caller.
    pos_ = after;
  }
  return e;
}

// A '*' item first in parentheses: a generator's element unpacks any
// expression, a tuple's or a group's only a bitwise or. The operand is read
// once, as the wider, and then judged.
Expr Parser::paren_star_item() {
  // The whole operand is read once at the full expression level; whether it was too wide is judged
  // only after it is known whether a for clause follows.
  const Token star = advance();
  // Captured before parsing, because after it the resulting node's kind can no longer show that
  // 'not' started it.
  const bool not_first = kind() == Tok::Not || kind() == Tok::Lambda;
  const Expr inner = expression();
  Expr e = make(Expr::Starred, star.start, inner.end);
  e.store_ok = valid_store(inner) && inner.kind != Expr::Starred;
  // A generator element accepts any operand; otherwise only a bitwise or or a parenthesized
  // expression passes.
  if (at_for() || !wider_than_bitwise_or(inner, not_first)) return e;
  // Only `(*a if b else c)` gets the conditional message; `(*a or b)` and operands starting with
  // 'not' or 'lambda' get a plain syntax error.
  if (!not_first && inner.kind == Expr::IfExp) {
    fail(ErrorKind::StarredConditional, star.start, inner.end);
  }
  invalid_syntax();
}

// At '**' in a list, set or tuple display: a bitwise or after it is
// unpacking a dict where none can be.
void Parser::dict_unpacking_here() {
  const Token stars = advance();
  // If a bitwise or parses after '**', the error names dict unpacking; otherwise it is a plain
  // syntax error at the '**'.
  if (speculate([&] { binary(1); })) fail_at(ErrorKind::DictUnpackingHere, stars);
  fail_at(ErrorKind::InvalidSyntax, stars);
}

// At '**' first in brackets that `close` ends: named after the
// comprehension when a for clause follows its operand, then as unpacking a
// dict where none can be, then (in parentheses) as a group. The operand is
// read once.
void Parser::double_starred_item(Tok close) {
  const Token stars = advance();
  // Taken before the operand is read, since a leading 'not' or 'lambda' cannot be told from the
  // parsed node.
  const bool bitwise_or = kind() != Tok::Not && kind() != Tok::Lambda;
  const uint32_t end = expression().end;
  // Only a for clause that really parses is named a comprehension: `(**x for x in y)` names the
  // generator, the same in '[' the list comprehension.
  if (at_for() && for_clause_reads()) {
    fail(close == Tok::RPar ? ErrorKind::DictUnpackingInGenerator
                            : ErrorKind::DictUnpackingInListComp,
         stars.start, end);
  }
  if (bitwise_or) fail_at(ErrorKind::DictUnpackingHere, stars);
  // Reached only for operands starting with 'not' or 'lambda'; when ')' follows at once, the group
  // gets its own message.
  if (close == Tok::RPar && kind() == Tok::RPar) fail_at(ErrorKind::DoubleStarredHere, stars);
  fail_at(ErrorKind::InvalidSyntax, stars);
}

// At 'for' or 'async for': whether one for clause reads from here (the
// position is kept).
bool Parser::for_clause_reads() {
  // Lets callers name an error as a comprehension only when a complete for clause follows, not on
  // any stray 'for'.
  const size_t at = pos_;
  const bool reads = speculate([&] {
    if (kind() == Tok::Async) advance();
    advance();
    target_list(false);
    expect(Tok::In);
    // The iterable is read as a disjunction, as comprehension_clauses reads it, so a following
    // 'if' is left alone.
    disjunction();
  });
  // Restored even on success, so the caller reports its error at its own position.
  pos_ = at;
  return reads;
}

Expr Parser::named_expression() {
  // Only a bare name before ':=' forms an assignment expression; its value is a full expression,
  // so `x := a if b else c` takes the whole conditional.
  if (kind() == Tok::Name && kind(1) == Tok::ColonEqual) {
    const Token& name = advance();
    advance();
    Expr value = expression();
    return make(Expr::NamedExpr, name.start, value.end);
  }
  Expr e = expression();
  // Any other left side before ':=', such as `a.b := 1`, is handed to bad_named to report.
  if (kind() == Tok::ColonEqual) bad_named(e);
  return e;
}

namespace {

// Tokens that end an expression; a lone name or number before one of them
// needs no walk down the precedence levels.
bool ends_expression(Tok k) {
  switch (k) {
    case Tok::Comma:
    case Tok::RPar:
    case Tok::RSqb:
    case Tok::RBrace:
    case Tok::Newline:
    case Tok::Equal:
    case Tok::Colon:
    case Tok::Semi: return true;
    default: return false;
  }
}

}  // namespace

Expr Parser::expression() {
  const Token t = cur();
  // Fast path: in `f(x, 1)` both arguments skip the whole chain of precedence levels; the number
  // is still checked.
  if ((t.kind == Tok::Name || t.kind == Tok::Number) && ends_expression(kind(1))) {
    ++pos_;
    if (t.kind == Tok::Name) return make(Expr::Name, t.start, t.end);
    check_number(t);
    return make(Expr::Number, t.start, t.end);
  }
  if (t.kind == Tok::Lambda) return lambdef();
  Expr body = disjunction();
  if (kind() != Tok::If) return body;
  // Everything from the 'if' through the else part sits between enter and leave, counted from the
  // 'if' token.
  enter(cur().start);
  advance();
  // The condition is a disjunction, so 'else' ends it.
  disjunction();
  if (!accept(Tok::Else)) fail_at(ErrorKind::ExpectedElse, cur());
  // `a if b else *c` and `a if b else **c` get named errors before expression() could fail
  // generically.
  if (kind() == Tok::Star) fail_at(ErrorKind::UnpackElsePart, cur());
  if (kind() == Tok::DoubleStar) fail_at(ErrorKind::DictUnpackElsePart, cur());
  // The else part is a full expression, so chained conditionals nest to the right: `a if b else c
  // if d else e`.
  Expr orelse = expression();
  leave();
  return make(Expr::IfExp, body.start, orelse.end);
}

Expr Parser::disjunction() {
  Expr e = conjunction();
  if (kind() != Tok::Or) return e;
  uint32_t end = e.end;
  while (accept(Tok::Or)) end = conjunction().end;
  // An 'or' chain of any length becomes one BoolOp spanning from the first operand to the last;
  // the operands themselves are not kept.
  return make(Expr::BoolOp, e.start, end);
}

Expr Parser::conjunction() {
  Expr e = inversion();
  if (kind() != Tok::And) return e;
  uint32_t end = e.end;
  while (accept(Tok::And)) end = inversion().end;
  // Same shape for 'and'; since conjunction sits below disjunction, `a or b and c` groups as `a or
  // (b and c)`.
  return make(Expr::BoolOp, e.start, end);
}

Expr Parser::inversion() {
  if (kind() != Tok::Not) return comparison();
  const uint32_t start = cur().start;
  // One enter per 'not', but depth_ is reset to its saved value afterwards instead of calling
  // leave once for each.
  const int saved = depth_;
  while (kind() == Tok::Not) {
    enter(cur().start);
    advance();
  }
  Expr e = comparison();
  depth_ = saved;
  return make(Expr::UnaryOp, start, e.end);
}

Expr Parser::comparison() {
  Expr e = binary(1);
  uint32_t end = e.end;
  bool any = false;
  for (;;) {
    const Tok k = kind();
    // 'not' followed by anything but 'in' is not a comparison operator and ends the loop.
    if (k == Tok::Not && kind(1) == Tok::In) {
      pos_ += 2;
    } else if (k == Tok::Is) {
      // 'is' optionally followed by 'not'.
      ++pos_;
      accept(Tok::Not);
    } else if (is_compare_op(k)) {
      // With barry_ set, barry_operator() is called on the single-token operators before the
      // operator is consumed.
      if (barry_) [[unlikely]]
        barry_operator();
      ++pos_;
    } else {
      break;
    }
    // Each operand is a bitwise or, so `a < b < c` gives one Compare over three operands.
    end = binary(1).end;
    any = true;
  }
  // With no operator the operand's own node comes back, keeping its kind and its parens flag.
  return any ? make(Expr::Compare, e.start, end) : e;
}

// Binary operators by precedence climbing: a flat chain is a loop, and the
// recursion depth is bounded by the number of precedence levels.
Expr Parser::binary(int min_prec) {
  Expr lhs = factor();
  for (;;) {
    const int prec = binary_prec(kind());
    // A lower-precedence operator goes back to the caller's level: in `a * b + c` the call reading
    // `b` at level 6 stops at '+' (5), and the outer loop takes it.
    if (prec < min_prec || prec == 0) return lhs;
    advance();
    // The right side takes only tighter operators, so operators of equal precedence loop here and
    // associate left: `a - b - c` is `(a - b) - c`; level 6 has no tighter level and reads a
    // factor.
    Expr rhs = prec < 6 ? binary(prec + 1) : factor();
    lhs = make(Expr::BinOp, lhs.start, rhs.end);
  }
}

Expr Parser::factor() {
  const Tok k = kind();
  if (k != Tok::Minus && k != Tok::Plus && k != Tok::Tilde) return power();
  const uint32_t start = cur().start;
  // As in inversion, each unary sign enters once and depth_ is simply restored afterwards.
  const int saved = depth_;
  while (kind() == Tok::Minus || kind() == Tok::Plus || kind() == Tok::Tilde) {
    enter(cur().start);
    advance();
  }
  Expr e = power();
  depth_ = saved;
  return make(Expr::UnaryOp, start, e.end);
}

// power: await_primary ('**' factor)?, with the right-nested chain of
// '**' and unary operators walked in a loop.
Expr Parser::power() {
  // Without '**' the await_primary is returned unwrapped.
  Expr e = await_primary();
  if (kind() != Tok::DoubleStar) return e;
  const int saved = depth_;
  uint32_t end = e.end;
  while (accept(Tok::DoubleStar)) {
    // Signs after '**' belong to its right operand, as in `2 ** -1`.
    while (kind() == Tok::Minus || kind() == Tok::Plus || kind() == Tok::Tilde) {
      enter(cur().start);
      advance();
    }
    // One more enter for each '**' operand, so a long chain `a ** b ** c ...` deepens without
    // recursing; depth_ is restored after the loop.
    enter(cur().start);
    end = await_primary().end;
  }
  depth_ = saved;
  // The whole right-nested chain becomes a single BinOp spanning all of it.
  return make(Expr::BinOp, e.start, end);
}

Expr Parser::await_primary() {
  if (kind() == Tok::Await) {
    const uint32_t start = advance().start;
    // 'await' applies to a whole primary with its trailers: `await a.b()` awaits the call.
    Expr e = primary();
    return make(Expr::Await, start, e.end);
  }
  return primary();
}

Expr Parser::primary() {
  // Trailers attach left to right: `a.b(c)[d]` wraps Attribute, then Call, then Subscript, each
  // starting at the atom.
  Expr e = atom();
  for (;;) {
    switch (kind()) {
      case Tok::Dot: {
        advance();
        const Token& name = expect(Tok::Name);
        e = make(Expr::Attribute, e.start, name.end);
        break;
      }
      case Tok::LPar: {
        const uint32_t open = advance().start;
        // true lets a bare generator be the sole argument, as in `f(x for x in y)`.
        call_arguments(true, open);
        // call_arguments consumes the ')', so the token before pos_ ends the call.
        e = make(Expr::Call, e.start, tok(pos_ - 1).end);
        break;
      }
      case Tok::LSqb:
        advance();
        subscript();
        // subscript() likewise consumes the ']'.
        e = make(Expr::Subscript, e.start, tok(pos_ - 1).end);
        break;
      default: return e;
    }
  }
}

Expr Parser::atom() {
  const Token& t = cur();
  switch (t.kind) {
    case Tok::Name: advance(); return make(Expr::Name, t.start, t.end);
    case Tok::True:
    case Tok::False:
    case Tok::None: advance(); return make(Expr::Constant, t.start, t.end);
    case Tok::Number:
      advance();
      check_number(t);
      return make(Expr::Number, t.start, t.end);
    case Tok::Ellipsis: advance(); return make(Expr::Ellipsis, t.start, t.end);
    case Tok::String:
    case Tok::FStringStart: return strings();
    case Tok::LPar: return paren_atom();
    case Tok::LSqb: return list_atom();
    case Tok::LBrace: return brace_atom();
    default: break;
  }
  // A token that cannot begin an atom, such as ')' or a binary operator, is a syntax error here.
  invalid_syntax();
}

// One or more adjacent string literals, concatenated.
Expr Parser::strings() {
  const uint32_t start = cur().start;
  bool bytes = false;
  bool text = false;
  bool formatted = false;
  bool templ = false;
  // Together with templ it catches a t-string joined with any other kind of part.
  bool plain_text = false;  // a part that is neither bytes nor a t-string
  uint32_t end = start;
  while (kind() == Tok::String || kind() == Tok::FStringStart) {
    const Token& t = advance();
    const uint8_t flags = t.flags;
    // Every part sets exactly one of bytes and text, so both being set means the parts are mixed.
    if (flags & kStrBytes) {
      bytes = true;
    } else {
      text = true;
    }
    if (flags & kStrT) {
      templ = true;
    } else {
      plain_text = true;
    }
    if (t.kind == Tok::FStringStart) {
      if (flags & kStrF) formatted = true;
      fstring();
    }
    end = tok(pos_ - 1).end;
    // Checked after each part, so `b'a' 'c'` fails at the second literal with the span up to it.
    if (bytes && text) fail(ErrorKind::MixedBytes, start, end);
    if (templ && plain_text) {
      fail(ErrorKind::MixedTemplate, start, end);
    }
  }
  // Mixing already failed above, so bytes here means every part was bytes.
  Expr e = make(bytes                  ? Expr::Bytes
                : (formatted || templ) ? Expr::FString
                                       : Expr::String,
                start, end);
  // plain holds only for a concatenation of ordinary text strings, with no bytes, f- or t-parts.
  e.plain = !bytes && !formatted && !templ;
  return e;
}

// The rest of an f- or t-string after its FStringStart token.
void Parser::fstring() {
  for (;;) {
    switch (kind()) {
      case Tok::FStringMiddle: advance(); break;
      case Tok::LBrace: replacement_field(); break;
      case Tok::FStringEnd: advance(); return;
      // Any other token, including the end of input, means the literal text and fields never reach
      // FStringEnd.
      default: fail_at(ErrorKind::FStringExpectingBrace, cur());
    }
  }
}

void Parser::replacement_field() {
  const Token& open = advance();
  // `{}` has no expression and is refused at the '}'.
  if (kind() == Tok::RBrace) {
    fail_at(ErrorKind::FStringEmptyExpression, cur());
  }
  enter(open.start);
  if (kind() == Tok::Yield) {
    yield_expr();
  } else {
    // The field holds yield or star_expressions, so `{a, b}` formats a tuple.
    star_expressions();
  }
  // A '=' after the expression, as in `{x=}`, is just consumed.
  accept(Tok::Equal);
  if (kind() == Tok::Exclamation) {
    const Token& bang = advance();
    const Token& conv = cur();
    // The conversion must be a name directly touching the '!': `!r` passes, `! r` or `!1` fails.
    if (conv.kind != Tok::Name || conv.start != bang.end) {
      fail_at(ErrorKind::FStringMissingConversion, conv);
    }
    std::string_view c = text_of(conv);
    // Only r, s and a are accepted; any other name is reported with its text.
    if (c != "r" && c != "s" && c != "a") {
      fail_at(ErrorKind::FStringInvalidConversion, conv, c);
    }
    advance();
  }
  // The format spec is literal text with nested fields, as in `{x:{width}}`, read by recursion.
  if (accept(Tok::Colon)) {
    for (;;) {
      if (kind() == Tok::FStringMiddle) {
        advance();
      } else if (kind() == Tok::LBrace) {
        replacement_field();
      } else {
        break;
      }
    }
  }
  if (kind() != Tok::RBrace) {
    // A stray ':' or 'lambda' here gets the generic syntax error rather than the brace message.
    if (kind() == Tok::Colon || kind() == Tok::Lambda) invalid_syntax();
    fail_at(ErrorKind::FStringExpectingBrace, cur());
  }
  advance();
  leave();
}

// '(' ... ')': the empty tuple, a group, a tuple, a generator expression or
// a parenthesized yield.
Expr Parser::paren_atom() {
  const Token& open = advance();
  const uint32_t start = open.start;
  if (kind() == Tok::RPar) {
    const uint32_t end = advance().end;
    Expr e = make(Expr::Tuple, start, end);
    // `()` is the empty tuple, valid both as an assignment target and in del.
    e.store_ok = e.del_ok = true;
    e.parens = true;
    return e;
  }
  enter(start);
  Expr result;
  if (kind() == Tok::Yield) {
    result = yield_expr();
    // A yield must be closed right after; the error names the '(' never closed.
    if (kind() != Tok::RPar) fail_at(ErrorKind::NeverClosed, cur(), "(");
    advance();
    result.parens = true;
  } else {
    if (kind() == Tok::DoubleStar) [[unlikely]]
      double_starred_item(Tok::RPar);
    // A leading '*' goes through paren_star_item, which judges its operand by what follows.
    Expr first = kind() == Tok::Star ? paren_star_item() : star_named_expression();
    // A for clause after the first item makes a generator; its span covers both parentheses.
    if (kind() == Tok::For || (kind() == Tok::Async && kind(1) == Tok::For)) {
      comprehension_clauses();
      const uint32_t end = expect(Tok::RPar).end;
      result = make(Expr::Generator, start, end);
    } else if (kind() == Tok::Comma) {
      Elements elems;
      elems.add(first);
      while (accept(Tok::Comma)) {
        // A comma just before ')' is trailing: `(a,)` is a one-element tuple.
        if (kind() == Tok::RPar) break;
        Expr e = sequence_item();
        elems.add(e);
      }
      const uint32_t end = expect(Tok::RPar).end;
      result = elems.finish(Expr::Tuple, start, end);
    } else {
      // A single item must be followed directly by ')'.
      if (kind() != Tok::RPar) invalid_syntax();
      advance();
      // `(*a)` alone is refused; a starred item may stand only in a tuple or a generator.
      if (first.kind == Expr::Starred) {
        fail(ErrorKind::StarredHere, first.start, first.end);
      }
      result = first;
    }
    // parens marks the node as bracketed, which wider_than_bitwise_or and named-expression checks
    // rely on.
    result.parens = true;
  }
  leave();
  return result;
}

Expr Parser::list_atom() {
  const uint32_t start = advance().start;
  if (kind() == Tok::RSqb) {
    Expr e = make(Expr::List, start, advance().end);
    // `[]` is valid as an assignment target and in del.
    e.store_ok = e.del_ok = true;
    return e;
  }
  enter(start);
  if (kind() == Tok::DoubleStar) [[unlikely]]
    double_starred_item(Tok::RSqb);
  Expr first = sequence_item();
  Expr result;
  if (kind() == Tok::For || (kind() == Tok::Async && kind(1) == Tok::For)) {
    comprehension_clauses();
    // The comprehension's span runs from '[' to ']'.
    result = make(Expr::Comprehension, start, expect(Tok::RSqb).end);
  } else {
    Elements elems;
    elems.add(first);
    while (accept(Tok::Comma)) {
      if (kind() == Tok::RSqb) break;
      elems.add(sequence_item());
    }
    result = elems.finish(Expr::List, start, expect(Tok::RSqb).end);
  }
  leave();
  return result;
}

// '{' ... '}': dict or set displays and comprehensions.
Expr Parser::brace_atom() {
  const uint32_t start = advance().start;
  // `{}` is an empty dict, not a set.
  if (kind() == Tok::RBrace) return make(Expr::Dict, start, advance().end);
  enter(start);
  // Stays Dict unless a set item or a for clause changes it.
  Expr::Kind result = Expr::Dict;
  auto comprehension = [&] {
    comprehension_clauses();
    result = Expr::Comprehension;
  };
  auto is_for = [&] { return kind() == Tok::For || (kind() == Tok::Async && kind(1) == Tok::For); };
  // Set only when the first item is '**', so the loop over later items can blame that '**'.
  std::optional<Token> stars;  // the '**' of a first item that unpacks a dict
  if (kind() == Tok::DoubleStar) {
    // A comprehension unpacks any expression, a display only a bitwise or:
    // the operand is read once, as the wider, and then judged.
    stars = advance();
    const bool not_first = kind() == Tok::Not || kind() == Tok::Lambda;
    const Expr operand = expression();
    // `{**d for ...}` is checked in dict_comprehension_tail.
    if (is_for()) {
      dict_comprehension_tail(*stars);
      result = Expr::Comprehension;
    } else if (wider_than_bitwise_or(operand, not_first)) {
      if (not_first) invalid_syntax();
      if (operand.kind == Expr::IfExp) {
        fail(ErrorKind::DoubleStarredConditional, stars->start, operand.end);
      }
      fail_at(ErrorKind::DictUnpackingHere, *stars);
    } else if (kind() == Tok::Colon) {
      if (speculate([&] {
            advance();
            expression();
          })) {
        fail(ErrorKind::DictUnpackingInKey, stars->start, operand.end);
      }
      fail_at(ErrorKind::DictUnpackingHere, *stars);
    }
  } else {
    Expr first = sequence_item();
    // `{*a: 1}` is refused as a starred key.
    if (kind() == Tok::Colon && first.kind == Expr::Starred) {
      fail(ErrorKind::StarredInDictKey, first.start, first.end);
    }
    // An unparenthesized `x := 1` before ':' is not a key; it takes the set path, where the ':'
    // then fails the closing-brace check.
    if (kind() == Tok::Colon && !(first.kind == Expr::NamedExpr && !first.parens)) {
      advance();
      dict_value();
      if (is_for()) comprehension();
    } else {
      result = Expr::Set;
      if (is_for()) {
        comprehension();
      } else {
        while (accept(Tok::Comma)) {
          if (kind() == Tok::RBrace) break;
          sequence_item();
        }
      }
    }
  }
  // The rest of a dict display; a comprehension or set has already read its items here.
  if (result == Expr::Dict) {
    while (accept(Tok::Comma)) {
      if (kind() == Tok::RBrace) break;
      // After a first '**' item, a later '*' reports the first '**' instead.
      if (stars && kind() == Tok::Star) fail_at(ErrorKind::DictUnpackingHere, *stars);
      if (accept(Tok::DoubleStar)) {
        // A later '**' operand is a bitwise or.
        binary(1);
        if (stars && (kind() == Tok::If || kind() == Tok::For)) {
          fail_at(ErrorKind::DictUnpackingHere, *stars);
        }
      } else if (kind() == Tok::Star) {
        const uint32_t at = cur().start;
        const Expr key = star_expression();
        if (kind() != Tok::Colon) invalid_syntax();
        // `{a: 1, *b: 2}` is refused at the starred key; a '*' item not followed by ':' is a plain
        // syntax error.
        fail(ErrorKind::StarredInDictKey, at, key.end);
      } else {
        expression();
        if (kind() != Tok::Colon) {
          const Token key_end = tok(pos_ - 1);
          // `{a: 1, b}` reports the missing colon on the key's last character, from end - 1 to
          // end.
          fail(ErrorKind::MissingColonAfterKey, key_end.end - 1, key_end.end);
        }
        advance();
        dict_value();
      }
    }
  }
  // Every path that does not fail reaches here and requires '}'.
  const uint32_t end = expect(Tok::RBrace).end;
  leave();
  return make(result, start, end);
}

void Parser::unpacking_dict_value() {
  const Token star = advance();
  const uint32_t end = binary(1).end;
  // `{k: *v}` and `{k: **v}` both fail; the star's kind picks the message.
  fail(star.kind == Tok::Star ? ErrorKind::StarredInDictValue : ErrorKind::DictUnpackingInValue,
       star.start, end);
}

// The for clauses of `{**d for ...}` and its closing brace: a clause that
// does not read, or more after it, leave the '**' unpacking where it cannot.
void Parser::dict_comprehension_tail(const Token& stars) {
  // Clauses that read and a following '}' pass; otherwise a lex failure, a plain syntax error or
  // any token but '}' blames the '**', and other errors come from reading the clauses again for
  // real.
  if (!speculate([&] { comprehension_clauses(); }) || kind() != Tok::RBrace) {
    if (lex_failed_ || error_.kind == ErrorKind::InvalidSyntax || kind() != Tok::RBrace) {
      fail_at(ErrorKind::DictUnpackingHere, stars);
    }
    comprehension_clauses();
  }
}

Expr Parser::lambdef() {
  const uint32_t start = advance().start;
  enter(start);
  parameters(true);
  expect(Tok::Colon);
  // The body is a full expression, so `lambda: a if b else c` takes the whole conditional.
  Expr body = expression();
  leave();
  return make(Expr::Lambda, start, body.end);
}

Expr Parser::yield_expr() {
  const Token& y = advance();
  uint32_t end = y.end;
  // 'yield from' takes one expression; plain yield takes an optional tuple without brackets, and
  // nothing in `(yield)`.
  if (accept(Tok::From)) {
    end = expression().end;
  } else if (starts_expression()) {
    end = star_expressions().end;
  }
  return make(Expr::Yield, y.start, end);
}

void Parser::comprehension_clauses() {
  while (kind() == Tok::For || (kind() == Tok::Async && kind(1) == Tok::For)) {
    if (kind() == Tok::Async) advance();
    advance();
    Expr target = target_list(false);
    // Each for target must be assignable: `for f() in x` fails.
    if (!valid_store(target)) bad_target(target, ErrorKind::CannotAssign);
    expect(Tok::In);
    // The iterable is a disjunction, so a following 'if' starts a filter; any number of filters
    // follow.
    disjunction();
    while (accept(Tok::If)) disjunction();
  }
}

// Arguments of a call or class bases, after the opening parenthesis.
void Parser::call_arguments(bool allow_generator, uint32_t open) {
  enter(open);
  bool keyword = false;
  bool keyword_unpack = false;
  // Counts arguments read so far; a bare generator is allowed only at count 0.
  int count = 0;
  while (kind() != Tok::RPar) {
    const Token& first = cur();
    if (first.kind == Tok::Star) {
      advance();
      expression();
      // `f(**a, *b)` fails: iterable unpacking must come before keyword unpacking.
      if (keyword_unpack) {
        fail(ErrorKind::IterableAfterKeywordUnpacking, first.start, tok(pos_ - 1).end);
      }
      // `f(*a for a in b)`: the starred item is a generator element.
      if (kind() == Tok::For || (kind() == Tok::Async && kind(1) == Tok::For)) {
        // The unpacking element of a generator expression.
        if (!allow_generator) invalid_syntax();
        comprehension_clauses();
        // `f(x, *a for a in b)` fails, and the generator must then close the call.
        if (count > 0) fail(ErrorKind::UnparenthesizedGenerator, first.start, tok(pos_ - 1).end);
        if (kind() != Tok::RPar) invalid_syntax();
      }
    } else if (first.kind == Tok::DoubleStar) {
      advance();
      const uint32_t end = expression().end;
      // As the element of a generator expression, the call's only argument.
      if (count == 0 && allow_generator && at_for() && for_clause_reads()) {
        fail(ErrorKind::DictUnpackingInGenerator, first.start, end);
      }
      keyword_unpack = true;
    } else if (first.kind == Tok::Name && kind(1) == Tok::Equal) {
      pos_ += 2;
      if (kind() == Tok::Comma || kind() == Tok::RPar) {
        // `f(a=)` or `f(a=, b)` fails with a missing value.
        fail(ErrorKind::MissingArgumentValue, first.start, tok(pos_ - 1).end);
      }
      expression();
      keyword = true;
    } else {
      Expr e = named_expression();
      if (kind() == Tok::For || (kind() == Tok::Async && kind(1) == Tok::For)) {
        if (!allow_generator) invalid_syntax();
        comprehension_clauses();
        // `f(x, y for y in z)` or `f(y for y in z, x)` fails: a bare generator must be the only
        // argument.
        if (count > 0 || kind() != Tok::RPar) {
          fail(ErrorKind::UnparenthesizedGenerator, e.start, tok(pos_ - 1).end);
        }
      } else if (kind() == Tok::Equal) {
        // Any '=' after something other than a bare name, as in `f(a.b=1)`, is refused.
        fail(ErrorKind::AssignmentInArgument, e.start, cur().end);
      } else if (keyword_unpack || keyword) {
        // Named only where the argument ends.
        if (kind() != Tok::Comma && kind() != Tok::RPar) invalid_syntax();
        fail(keyword_unpack ? ErrorKind::PositionalAfterKeywordUnpacking
                            : ErrorKind::PositionalAfterKeyword,
             e.start, e.end);
      }
    }
    ++count;
    // Without a comma the next token must be ')'.
    if (!accept(Tok::Comma)) break;
  }
  expect(Tok::RPar);
  leave();
}

// Subscript contents after '[': slices, expressions and starred items.
void Parser::subscript() {
  // Counted from the '[' just consumed.
  enter(tok(pos_ - 1).start);
  for (;;) {
    if (kind() == Tok::Star) {
      // A subscript's item unpacks any expression.
      advance();
      expression();
    } else {
      // A slice's bounds are plain expressions: an unparenthesized
      // assignment expression is an element of its own.
      if (kind() != Tok::Colon) {
        const Expr e = named_expression();
        // `a[x := 1:2]` is refused; the assignment must be parenthesized to be a slice bound.
        if (e.kind == Expr::NamedExpr && !e.parens && kind() == Tok::Colon) invalid_syntax();
      }
      if (accept(Tok::Colon)) {
        // Each bound is optional: `a[:]`, `a[::2]` and `a[1:]` all parse.
        if (kind() != Tok::Colon && kind() != Tok::Comma && kind() != Tok::RSqb) expression();
        if (accept(Tok::Colon)) {
          if (kind() != Tok::Comma && kind() != Tok::RSqb) expression();
        }
      }
    }
    if (!accept(Tok::Comma)) break;
    // A trailing comma before ']' ends the items: `a[1,]`.
    if (kind() == Tok::RSqb) break;
  }
  expect(Tok::RSqb);
  leave();
}

// Targets of for loops, comprehensions and del: comma-separated items at
// the level of '|' expressions, so that 'in' ends them.
Expr Parser::target_list(bool for_delete) {
  Expr first = target_element(for_delete);
  if (kind() != Tok::Comma) return first;
  Elements elems;
  elems.add(first);
  uint32_t end = first.end;
  while (accept(Tok::Comma)) {
    end = tok(pos_ - 1).end;
    // As in star_expressions, a comma with nothing startable after it is trailing.
    if (!starts_expression()) break;
    Expr e = target_element(for_delete);
    elems.add(e);
    end = e.end;
  }
  return elems.finish(Expr::Tuple, first.start, end);
}

Expr Parser::target_element(bool for_delete) {
  // Starred targets are allowed except in del.
  if (kind() == Tok::Star && !for_delete) {
    const uint32_t start = advance().start;
    // A second '*' directly after the first is refused.
    if (kind() == Tok::Star) invalid_syntax();
    Expr inner = binary(1);
    Expr e = make(Expr::Starred, start, inner.end);
    e.store_ok = valid_store(inner) && inner.kind != Expr::Starred;
    return e;
  }
  // `del *a` fails with its own message.
  if (kind() == Tok::Star) fail_at(ErrorKind::DeleteStarred, cur());
  return binary(1);
}

// A single target of 'with ... as', which may be starred.
Expr Parser::star_target() { return target_element(false); }

}  // namespace bv::python
