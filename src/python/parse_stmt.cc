// Statements, checked one after another; only docstrings are kept.
#include <utility>

#include "python/parser.h"

namespace bv::python {

// Statements are read until the end marker, and body_start_ is set first so that the module's
// first statement may be taken as a docstring. On a SyntaxFail, settle_error runs only when the
// lexer did not fail, so a lexer error stays as recorded, and the exception is always rethrown.
void Parser::parse_file() {
  body_start_ = true;
  try {
    while (kind() != Tok::EndMarker) statement();
  } catch (const SyntaxFail&) {
    if (!lex_failed_) settle_error();
    throw;
  }
}

// Counts a statement about to be parsed; returns whether it is the first of
// a module, class or function body, where a plain string is a docstring.
// Every statement, simple or compound, begins with this call.
bool Parser::begin_statement() {
  ++statements_;
  // std::exchange returns the flag and clears it in one step, so only the first statement after
  // parse_file or block sees true. For "def f(): 'a'; 'b'", the string 'a' sees true and 'b' sees
  // false.
  return std::exchange(body_start_, false);
}

// Checks the colon and then reads either an indented suite or simple statements on the same line.
// body_start_ is set only after the header has been read and is true only for def and class
// bodies, which is why bodies of if, for, with and else never yield docstrings.
void Parser::block(Token keyword, bool definition) {
  if (kind() != Tok::Colon) missing_colon(keyword);
  ++pos_;
  if (accept(Tok::Newline)) {
    if (kind() != Tok::Indent) missing_block(keyword);
    advance();
    body_start_ = definition;
    while (kind() != Tok::Dedent && kind() != Tok::EndMarker) statement();
    // The loop also stops at EndMarker, so a missing Dedent at the end of the text is tolerated.
    accept(Tok::Dedent);
  } else {
    body_start_ = definition;
    simple_statements();
  }
}

void Parser::statement() {
  // Dispatches on the first token. For `async`, the parser looks one token ahead, steps past
  // `async` and hands the rest to the def, for or with parser.
  const Token t = cur();
  switch (t.kind) {
    case Tok::Def: function_def(false); return;
    case Tok::Class: class_def(); return;
    case Tok::At: decorated(); return;
    case Tok::If: if_stmt(); return;
    case Tok::While: while_stmt(); return;
    case Tok::For: for_stmt(); return;
    case Tok::With: with_stmt(); return;
    case Tok::Try: try_stmt(); return;
    case Tok::Async:
      switch (kind(1)) {
        case Tok::Def:
          advance();
          function_def(true);
          return;
        case Tok::For:
          advance();
          for_stmt();
          return;
        case Tok::With:
          advance();
          with_stmt();
          return;
        default: invalid_syntax();
      }
    case Tok::Name: {
      // Most statements begin with a name: the soft keywords are told apart
      // by length first.
      const uint32_t length = t.end - t.start;
      // When try_match declines a `match`, the statement is read below as an ordinary one, so
      // `match` used as a name still parses.
      if (length == 5 && is_soft(0, "match") && try_match()) return;
      if (length == 4 && is_soft(0, "case")) [[unlikely]] {
        case_outside_match();
        return;
      }
      break;
    }
    // An Indent where a statement should start is an unexpected indent, and a Dedent here means
    // the indentation matches no outer level.
    case Tok::Indent: fail_at(ErrorKind::UnexpectedIndent, cur());
    case Tok::Dedent: fail_at(ErrorKind::UnindentMismatch, cur());
    default: break;
  }
  simple_statements();
}

// A statement that begins with the soft keyword `case`: when it is no
// statement but reads as a case block's header, it is named as a case block
// out of place.
void Parser::case_outside_match() {
  // The statement is first tried as simple statements, so a `case` used as a name, as in "case =
  // 1", parses normally. Only when that fails with plain invalid syntax is it tried again as "case
  // patterns [if guard]:", and if that form reads through its colon the error spans from the
  // `case` token to the colon's end.
  const size_t start = pos_;
  if (speculate([&] { simple_statements(); })) return;
  if (error_.kind == ErrorKind::InvalidSyntax) {
    uint32_t end = 0;
    if (speculate([&] {
          advance();
          patterns();
          if (accept(Tok::If)) named_expression();
          end = expect(Tok::Colon).end;
        })) {
      fail(ErrorKind::CaseOutsideMatch, tok(start).start, end);
    }
  }
  // Reached when the header form did not read either, so the statement is read again as simple
  // statements to report the ordinary error.
  simple_statements();
}

void Parser::simple_statements() {
  for (;;) {
    simple_statement();
    if (!accept(Tok::Semi)) break;
    // A trailing ';' before the newline is accepted, so "pass;\n" is one statement.
    if (kind() == Tok::Newline) break;
  }
  if (!accept(Tok::Newline)) invalid_syntax();
}

void Parser::simple_statement() {
  // Each keyword form steps past its keyword and then calls begin_statement, so it is counted and
  // any pending docstring slot is cleared; the returned flag is ignored because no keyword
  // statement is a docstring.
  const Token& t = cur();
  switch (t.kind) {
    case Tok::Pass:
    case Tok::Break:
    case Tok::Continue:
      advance();
      begin_statement();
      return;
    case Tok::Return:
      advance();
      begin_statement();
      if (starts_expression()) star_expressions();
      return;
    case Tok::Raise: {
      const Token raise = advance();
      begin_statement();
      // "raise from x" has no exception, and the error spans from `raise` to `from`.
      if (kind() == Tok::From) fail(ErrorKind::MissingRaiseException, raise.start, cur().end);
      if (starts_expression()) {
        expression();
        if (kind() == Tok::From) {
          const Token from = advance();
          // A `from` with nothing after it is reported at the `from` token.
          if (!starts_expression()) fail_at(ErrorKind::MissingRaiseCause, from);
          expression();
        }
      }
      return;
    }
    case Tok::Global:
    case Tok::Nonlocal:
      advance();
      begin_statement();
      expect(Tok::Name);
      while (accept(Tok::Comma)) expect(Tok::Name);
      return;
    case Tok::Del: {
      advance();
      begin_statement();
      Expr target = target_list(true);
      if (!valid_del(target)) bad_target(target, ErrorKind::CannotDelete);
      // After the delete targets, only ';' or a newline may follow.
      if (kind() != Tok::Semi && kind() != Tok::Newline) invalid_syntax();
      return;
    }
    case Tok::Assert: {
      advance();
      begin_statement();
      // An assignment expression here needs parentheses.
      auto operand = [&] {
        const Expr e = expression();
        if (kind() == Tok::ColonEqual) {
          advance();
          fail(ErrorKind::AssertNamedExpr, e.start, expression().end);
        }
      };
      operand();
      if (accept(Tok::Comma)) operand();
      return;
    }
    case Tok::Import: import_statement(); return;
    case Tok::From: from_statement(nullptr); return;
    case Tok::Name: {
      const Tok next = kind(1);
      // `type` starts an alias only when another name follows it, so "type = 1" stays an
      // expression statement.
      if (next == Tok::Name && is_soft(0, "type")) {
        type_alias();
        return;
      }
      // `lazy` is a keyword only before 'import' or 'from'.
      if ((next == Tok::Import || next == Tok::From) && is_soft(0, "lazy")) {
        const Token lazy = advance();
        if (kind() == Tok::Import) {
          import_statement(true);
        } else {
          from_statement(&lazy);
        }
        return;
      }
      break;
    }
    default: break;
  }
  expression_statement();
}

namespace {
bool single_target(const Expr& e) {
  // The only forms allowed as the target of an augmented or annotated assignment: a name, an
  // attribute or a subscript.
  return e.kind == Expr::Name || e.kind == Expr::Attribute || e.kind == Expr::Subscript;
}
}  // namespace

// Expression statements and the three kinds of assignment.
void Parser::expression_statement() {
  // This is read before begin_statement increments the count, so it is true only for the very
  // first statement of the module. It records whether the docstring is the module's, and that
  // shifts the index at which future imports are checked.
  const bool opens_module = statements_ == 0;
  const bool first_in_body = begin_statement();
  auto value = [&] { return kind() == Tok::Yield ? yield_expr() : star_expressions(); };
  Expr first = value();
  const Tok k = kind();
  if (k == Tok::Equal) {
    Expr target = first;
    bool first_target = true;
    // In "a = b = c", each expression followed by '=' is checked as a store target and the last
    // one is the value. first_target lets bad_assignment word the error for the first target
    // differently, as in "Maybe you meant '=='".
    while (accept(Tok::Equal)) {
      if (!valid_store(target)) bad_assignment(target, first_target);
      first_target = false;
      target = value();
    }
    return;
  }
  if (is_aug_assign(k)) {
    // A tuple or any other form is refused; for example, "f() += 1" names 'function call' in the
    // message.
    if (!single_target(first)) {
      fail(ErrorKind::AugAssignTarget, first.start, first.end, describe(first));
    }
    advance();
    value();
    return;
  }
  if (k == Tok::Colon) {
    if (!single_target(first)) {
      // Tuple and list targets get their own messages before the general annotation-target error.
      if (first.kind == Expr::Tuple) {
        fail(ErrorKind::AnnotatedTuple, first.start, first.end);
      }
      if (first.kind == Expr::List) {
        fail(ErrorKind::AnnotatedList, first.start, first.end);
      }
      fail(ErrorKind::AnnotationTarget, first.start, first.end);
    }
    advance();
    expression();
    if (accept(Tok::Equal)) value();
    return;
  }
  // Only an expression statement with no assignment can be a docstring, and only a plain string
  // qualifies: f-strings, bytes and t-strings do not, while adjacent plain literals such as 'a'
  // 'b' do.
  if (first_in_body && first.kind == Expr::String && first.plain) {
    out_.docstrings.push_back({first.start, first.end});
    module_docstring_ = opens_module;
  }
}

// After 'import', where a name must follow.
void Parser::import_names_start() {
  // Rejects 'import' directly followed by the end of the line.
  if (kind() == Tok::Newline) fail_at(ErrorKind::ExpectedImportNames, cur());
}

void Parser::dotted_name() {
  expect(Tok::Name);
  while (accept(Tok::Dot)) expect(Tok::Name);
}

void Parser::import_statement(bool lazy) {
  advance();
  begin_statement();
  // A lazy import without names is plain invalid syntax.
  if (!lazy) import_names_start();
  do {
    dotted_name();
    if (accept(Tok::As)) expect(Tok::Name);
  } while (accept(Tok::Comma));
}

void Parser::from_statement(const Token* lazy) {
  advance();
  // Taken before begin_statement, this equals the number of statements already counted. Comparing
  // it with future_imports_ tells whether only future imports, and possibly the module docstring,
  // come before this one.
  const size_t index = statements_;  // statements before this one, nested ones included
  begin_statement();
  int dots = 0;
  // An Ellipsis token adds only one to the count; that is enough here because only whether any dot
  // is present is used.
  while (kind() == Tok::Dot || kind() == Tok::Ellipsis) {
    advance();
    ++dots;
  }
  bool future = false;
  // Any `from __future__ import barry_as_FLUFL`, wherever it stands, swaps
  // '!=' for '<>' in the rest of the text.
  const bool from_future = dots == 0 && kind(1) == Tok::Import && text_of(cur()) == "__future__";
  // Entered when a module name follows: either there are no dots, or dots precede a name. "from .
  // import x" goes straight to the `import` keyword.
  if (kind() != Tok::Import || dots == 0) {
    // Features are checked only for the future imports that open the
    // module (after its docstring, if any). A lazy one is refused once its
    // names are read.
    future = from_future && !lazy && index == future_imports_ + (module_docstring_ ? 1 : 0);
    if (future) ++future_imports_;
    dotted_name();
    // `from m lazy import x`, where `lazy from m import x` was meant.
    if (!lazy && kind() == Tok::Name && kind(1) == Tok::Import && is_soft(0, "lazy")) {
      // The names after the misplaced `lazy` are still read. If they fail with plain invalid
      // syntax, that error is placed at `lazy`; otherwise the parse fails with the clearer
      // LazyAfterModule.
      const Token misplaced = advance();
      advance();
      try {
        import_from_targets(false, false);
      } catch (const SyntaxFail&) {
        if (lex_failed_ || error_.kind != ErrorKind::InvalidSyntax) throw;
        fail_at(ErrorKind::InvalidSyntax, misplaced);
      }
      fail_at(ErrorKind::LazyAfterModule, misplaced);
    }
  }
  expect(Tok::Import);
  import_from_targets(future, from_future && !lazy);
  // Placed after the names are read, so errors in the names are reported before this one.
  if (lazy && from_future) fail_at(ErrorKind::LazyFuture, *lazy);
}

// The names after `from m import`: `future` checks each as a feature;
// `from_future` notes barry_as_FLUFL.
void Parser::import_from_targets(bool future, bool from_future) {
  import_names_start();
  // With feature checking on, a star import of __future__ reports "future feature * is not
  // defined".
  if (kind() == Tok::Star && future) fail_at(ErrorKind::UnknownFutureFeature, cur(), "*");
  if (accept(Tok::Star)) return;
  const bool parens = accept(Tok::LPar);
  for (;;) {
    const Token name = expect(Tok::Name);
    if (future) future_feature(name);
    if (from_future && text_of(name) == "barry_as_FLUFL") barry_ = true;
    if (accept(Tok::As)) expect(Tok::Name);
    if (!accept(Tok::Comma)) break;
    // Inside parentheses a trailing comma before ')' is allowed. Without parentheses, a comma
    // followed by the end of the line is reported at that comma, which is the token just accepted.
    if (parens && kind() == Tok::RPar) break;
    if (!parens && kind() == Tok::Newline) {
      fail_at(ErrorKind::TrailingCommaInImport, tok(pos_ - 1));
    }
  }
  if (parens) expect(Tok::RPar);
}

namespace {
constexpr std::string_view kFutureFeatures[] = {
    "nested_scopes",  "generators",       "division",       "absolute_import", "with_statement",
    "print_function", "unicode_literals", "barry_as_FLUFL", "generator_stop",  "annotations",
};
}  // namespace

// Unknown __future__ features are refused while parsing.
void Parser::future_feature(const Token& name) {
  // "braces" gets its own error. Any other name not in kFutureFeatures is reported with its text,
  // as in "future feature spam is not defined".
  const std::string_view feature = text_of(name);
  if (feature == "braces") fail_at(ErrorKind::NotAChance, name);
  for (std::string_view known : kFutureFeatures) {
    if (feature == known) return;
  }
  fail_at(ErrorKind::UnknownFutureFeature, name, feature);
}

void Parser::type_alias() {
  // The first advance skips `type` and the second skips the alias name, which statement() already
  // saw as a Name through kind(1).
  advance();
  begin_statement();
  advance();
  if (kind() == Tok::LSqb) type_params();
  expect(Tok::Equal);
  expression();
}

void Parser::type_params() {
  const Token& open = advance();
  if (kind() == Tok::RSqb) fail_at(ErrorKind::EmptyTypeParameters, open);
  for (;;) {
    if (accept(Tok::Star)) {
      expect(Tok::Name);
      if (kind() == Tok::Colon) fail_at(ErrorKind::BoundOnTypeVarTuple, cur());
      if (accept(Tok::Equal)) star_expression();
    } else if (accept(Tok::DoubleStar)) {
      expect(Tok::Name);
      if (kind() == Tok::Colon) fail_at(ErrorKind::BoundOnParamSpec, cur());
      if (accept(Tok::Equal)) expression();
    } else {
      expect(Tok::Name);
      if (accept(Tok::Colon)) expression();
      if (accept(Tok::Equal)) expression();
    }
    if (!accept(Tok::Comma) || kind() == Tok::RSqb) break;
  }
  expect(Tok::RSqb);
}

// Parameters of a def (up to ')') or a lambda (up to ':'), with the
// ordering rules of positional-only, default, starred and keyword-only
// parameters.
void Parser::parameters(bool lambda) {
  const Tok close = lambda ? Tok::Colon : Tok::RPar;
  if (!lambda) advance();  // '('
  // These flags record what has been seen so far, so each ordering rule is checked when the
  // offending token arrives. count, the number of named parameters so far, lets "(/)" be rejected,
  // and keyword_only counts names after a '*'.
  bool slash = false;
  bool star = false;
  bool bare_star = false;
  bool double_star = false;
  bool default_seen = false;
  int count = 0;
  int keyword_only = 0;
  while (kind() != close) {
    const Token& t = cur();
    if (double_star) fail_at(ErrorKind::ParameterAfterVarKeyword, t);
    if (t.kind == Tok::Slash) {
      if (slash) fail_at(ErrorKind::SlashTwice, t);
      if (star) fail_at(ErrorKind::SlashAfterStar, t);
      if (count == 0) fail_at(ErrorKind::SlashFirst, t);
      advance();
      slash = true;
    } else if (t.kind == Tok::Star) {
      if (star) fail_at(ErrorKind::StarTwice, t);
      advance();
      star = true;
      // A '*' directly followed by ',' or the closing token is a bare star, which marks the
      // parameters after it as keyword-only.
      if (kind() == Tok::Comma || kind() == close) {
        bare_star = true;
      } else {
        expect(Tok::Name);
        if (!lambda && accept(Tok::Colon)) star_expression();
        if (kind() == Tok::Equal) fail_at(ErrorKind::VarPositionalDefault, cur());
      }
    } else if (t.kind == Tok::DoubleStar) {
      advance();
      expect(Tok::Name);
      if (!lambda && accept(Tok::Colon)) expression();
      if (kind() == Tok::Equal) fail_at(ErrorKind::VarKeywordDefault, cur());
      // In "(*, **kw)" no keyword-only name follows the bare star, so the error is placed at the
      // '**'.
      if (bare_star && keyword_only == 0) fail_at(ErrorKind::NamedAfterBareStar, t);
      double_star = true;
    } else if (t.kind == Tok::Name) {
      advance();
      if (!lambda && accept(Tok::Colon)) expression();
      const bool has_default = accept(Tok::Equal);
      if (has_default) expression();
      if (star) {
        ++keyword_only;
      } else if (has_default) {
        default_seen = true;
      } else if (default_seen) {
        // In "def f(a=1, b)", `b` is reported as a non-default after a default. If something other
        // than ',' or the close follows `b`, plain invalid syntax wins.
        if (kind() != Tok::Comma && kind() != close) invalid_syntax();
        fail_at(ErrorKind::NonDefaultAfterDefault, t);
      }
      ++count;
    } else {
      // A parenthesized parameter is passed to parenthesized_parameters only when no default, '/'
      // or '*' came before it; either way the parse ends with invalid syntax.
      if (t.kind == Tok::LPar && !default_seen && !slash && !star) {
        parenthesized_parameters(lambda);
      }
      invalid_syntax();
    }
    if (!accept(Tok::Comma)) break;
  }
  // A '*' that ends the list with neither a keyword-only name nor a '**' after it, as in "def
  // f(*):", is reported at the closing token.
  if (bare_star && keyword_only == 0 && !double_star) {
    fail_at(ErrorKind::NamedAfterBareStar, cur());
  }
  if (kind() != close) invalid_syntax();
  // Only a def consumes its ')'; for a lambda, the ':' is left for the caller.
  if (!lambda) advance();
}

void Parser::decorated() {
  // Each decorator is '@', one expression and a newline, and after them only def, async def or
  // class may follow.
  while (accept(Tok::At)) {
    named_expression();
    expect(Tok::Newline);
  }
  if (kind() == Tok::Def) {
    function_def(false);
  } else if (kind() == Tok::Async && kind(1) == Tok::Def) {
    advance();
    function_def(true);
  } else if (kind() == Tok::Class) {
    class_def();
  } else {
    invalid_syntax();
  }
}

void Parser::function_def(bool) {
  const Token def = advance();
  begin_statement();
  expect(Tok::Name);
  if (kind() == Tok::LSqb) {
    // Type parameters that do not parse leave '(' missing.
    const Token open = cur();
    // Type parameters that fail with plain invalid syntax are reported as a missing '(' at the
    // '['. Other error kinds pass through unchanged.
    try {
      type_params();
    } catch (const SyntaxFail&) {
      if (lex_failed_ || error_.kind != ErrorKind::InvalidSyntax) throw;
      fail_at(ErrorKind::ExpectedParen, open);
    }
  }
  if (kind() != Tok::LPar) fail_at(ErrorKind::ExpectedParen, cur());
  parameters(false);
  if (kind() == Tok::Arrow) {
    // A ':' must follow the return annotation or else the arrow.
    const Token arrow = advance();
    // Any failure inside the return annotation, except a lexer failure, is reported as a missing
    // ':' at the arrow.
    try {
      expression();
    } catch (const SyntaxFail&) {
      if (lex_failed_) throw;
      fail_at(ErrorKind::ExpectedColon, arrow);
    }
  }
  block(def, true);
}

void Parser::class_def() {
  const Token keyword = advance();
  begin_statement();
  expect(Tok::Name);
  if (kind() == Tok::LSqb) type_params();
  if (kind() == Tok::LPar) {
    // The offset of '(' is passed on with the base list, which call_arguments reads.
    const uint32_t open = advance().start;
    call_arguments(false, open);
  }
  block(keyword, true);
}

void Parser::if_stmt() {
  const Token keyword = advance();
  begin_statement();
  named_expression();
  block(keyword);
  while (kind() == Tok::Elif) {
    const Token elif = advance();
    named_expression();
    // Passing the `elif` token lets an error about its block name that keyword and its line.
    block(elif);
  }
  else_block();
}

void Parser::while_stmt() {
  const Token keyword = advance();
  begin_statement();
  named_expression();
  block(keyword);
  else_block();
}

void Parser::for_stmt() {
  const Token keyword = advance();
  begin_statement();
  Expr target = target_list(false);
  // The target is checked before 'in' is read, so "for 1 in x" is refused as an assignment to a
  // literal.
  if (!valid_store(target)) bad_target(target, ErrorKind::CannotAssign);
  expect(Tok::In);
  star_expressions();
  block(keyword);
  else_block();
}

void Parser::with_item(bool in_parens) {
  expression();
  if (!accept(Tok::As)) return;
  Expr target = star_target();
  if (!valid_store(target)) bad_target(target, ErrorKind::CannotAssign);
  const Tok k = kind();
  // After "as target", only ',' or ':' may follow, or ')' inside the parenthesized form.
  if (k != Tok::Comma && k != Tok::Colon && !(in_parens && k == Tok::RPar)) invalid_syntax();
}

// The parenthesized form "with (a as b, c as d):"; false when the text
// is not that form, with the position restored.
bool Parser::with_items_parenthesized() {
  return speculate([&] {
    advance();
    for (;;) {
      with_item(true);
      if (!accept(Tok::Comma) || kind() == Tok::RPar) break;
    }
    expect(Tok::RPar);
    if (kind() != Tok::Colon) invalid_syntax();
  });
}

void Parser::with_stmt() {
  const Token keyword = advance();
  begin_statement();
  if (kind() != Tok::LPar || !with_items_parenthesized()) {
    do {
      with_item(false);
      // "with a, :" is reported at the trailing comma.
      if (kind() == Tok::Comma && kind(1) == Tok::Colon) {
        fail_at(ErrorKind::WithTrailingComma, cur());
      }
    } while (accept(Tok::Comma));
  }
  block(keyword);
}

void Parser::try_stmt() {
  const Token keyword = advance();
  begin_statement();
  block(keyword);
  bool handlers = false;
  bool star = false;
  bool plain = false;
  while (kind() == Tok::Except) {
    const Token except = advance();
    const Token star_token = cur();
    // star and plain persist across handlers, so mixing "except" and "except*" in one try is
    // reported at the first handler that makes the mix. An "except*" with nothing before its ':'
    // has no exception types.
    if (accept(Tok::Star)) {
      star = true;
      if (kind() == Tok::Colon) fail_at(ErrorKind::ExpectedExceptionTypes, cur());
    } else {
      plain = true;
    }
    if (star && plain) {
      fail_at(ErrorKind::MixedExcept, except);
    }
    if (kind() != Tok::Colon) {
      expression();
      if (kind() == Tok::Comma) {
        while (accept(Tok::Comma) && kind() != Tok::Colon) expression();
        if (kind() == Tok::As) {
          fail_at(ErrorKind::UnparenthesizedExceptionTypes, cur());
        }
      } else if (accept(Tok::As)) {
        expect(Tok::Name);
      }
    }
    // For an except* handler the '*' token is passed, so block errors name "'except*' statement".
    block(star_token.kind == Tok::Star ? star_token : except);
    handlers = true;
  }
  // An `else` is read only after at least one handler. Without handlers a `finally` is required,
  // and its absence is reported at the current token.
  if (handlers) else_block();
  if (kind() == Tok::Finally) {
    block(advance());
  } else if (!handlers) {
    fail_at(ErrorKind::ExpectedExceptOrFinally, cur());
  }
}

}  // namespace bv::python
