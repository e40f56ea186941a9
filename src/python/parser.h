// Recursive-descent parser over the token stream. Expressions are checked
// but not stored: each parse function returns a small summary (Expr) that
// is enough to validate assignment targets, call arguments and docstrings.
// Statements are not stored either: only docstrings go into the Module.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "python/parse.h"
#include "python/token.h"
#include "python/tokenizer.h"

namespace bv::python {

// What the parser remembers about one expression.
struct Expr {
  enum Kind : uint8_t {
    Name,
    Attribute,
    Subscript,
    Starred,
    Tuple,
    List,
    Call,
    String,
    FString,
    Bytes,
    Number,
    Constant,
    Ellipsis,
    Lambda,
    IfExp,
    BoolOp,
    BinOp,
    UnaryOp,
    Compare,
    NamedExpr,
    Yield,
    Await,
    Dict,
    Set,
    Comprehension,
    Generator,
  };
  Kind kind = Name;
  bool parens = false;    // written inside parentheses
  bool store_ok = false;  // Tuple, List, Starred: valid as an assignment target
  bool del_ok = false;    // Tuple, List: valid as a deletion target
  bool plain = false;     // String: no bytes, f- or t-string part
  uint32_t start = 0;
  uint32_t end = 0;
};

constexpr size_t kFillChunk = 2048;       // tokens read at a time
constexpr uint32_t kMaxIntDigits = 4300;  // sys.get_int_max_str_digits() by default

// The token buffer, kept between parses.
struct ParseScratch {
  std::vector<Token> tokens;
};

class Parser {
 public:
  Parser(std::string_view text, Module& out, SyntaxError& error, ParseScratch& scratch,
         Utf8Text utf8 = Utf8Text::unchecked);
  // Parses the whole module; throws SyntaxFail on the first error.
  void parse_file();

 private:
  // Tokens.
  // Tokens are returned by value: the buffer grows and shrinks under them.
  Token tok(size_t i) {
    const size_t rel = i - base_;
    if (rel < toks_.size()) [[likely]]
      return toks_[rel];
    return refill(i);
  }
  Token refill(size_t index);
  Token cur() { return tok(pos_); }
  Tok kind(size_t ahead = 0) { return tok(pos_ + ahead).kind; }
  Token advance() { return tok(pos_++); }
  bool accept(Tok k) {
    if (kind() != k) return false;
    ++pos_;
    return true;
  }
  Token expect(Tok k, ErrorKind fault = ErrorKind::InvalidSyntax) {
    const Token t = cur();
    if (t.kind != k) [[unlikely]]
      fail_at(fault, t);
    ++pos_;
    return t;
  }
  bool is_soft(size_t ahead, std::string_view word);
  std::string_view text_of(const Token& t) const { return text_.substr(t.start, t.end - t.start); }
  void compact();

  // Fails with the fault `kind` over [start, end), and the text or number
  // its message names, if any.
  [[noreturn]] void fail(ErrorKind kind, uint32_t start, uint32_t end, std::string_view text = {},
                         uint32_t number = 0);
  [[noreturn]] void fail_at(ErrorKind kind, const Token& t, std::string_view text = {},
                            uint32_t number = 0) {
    fail(kind, t.start, t.end, text, number);
  }
  [[noreturn]] void invalid_syntax() { fail_at(ErrorKind::InvalidSyntax, cur()); }
  // `kind` is CannotAssign or CannotDelete.
  [[noreturn]] void bad_target(const Expr& e, ErrorKind kind);
  [[noreturn]] void bad_named(const Expr& e);
  // `target` before '=' is no valid target; `first` when it is the
  // statement's first.
  [[noreturn]] void bad_assignment(const Expr& target, bool first);
  // A syntax error that CPython words more precisely after a second look,
  // which may read further than the first: `reached` grows to the furthest
  // offset it read.
  void refine_invalid_syntax(uint32_t& reached);
  // Whether an expression begins at pos_ (that CPython's parser would take).
  bool expression_follows(uint32_t& reached);
  void star_without_operand(size_t star);
  void missing_dict_value(size_t colon);
  // The innermost bracket still open just before token `from`, looking back
  // over the held tokens of its logical line: `at` when found; `dropped`
  // when the tokens before the first held one, where it might be, are gone.
  struct OpenBracket {
    std::optional<size_t> at;
    bool dropped = false;
  };
  OpenBracket open_bracket_before(size_t from) const;
  bool comparison_operand(const Expr& e) const;
  // Once the parser has failed on its own: decides, as CPython does, whether
  // a tokenizer error further on, or a bracket never closed before the
  // fault, is reported instead (parse_errors.cc).
  void settle_error();
  uint32_t line_at(uint32_t offset) const;
  // A decimal integer literal of more digits than CPython converts from a
  // string is refused; the check is cheap for every other token.
  void check_number(const Token& t) {
    if (t.end - t.start > kMaxIntDigits) [[unlikely]]
      check_long_number(t);
  }
  void check_long_number(const Token& t);
  // At a comparison operator once barry_as_FLUFL is imported: refuses '!='
  // and steps over the '<' of '<>'.
  void barry_operator();

  // Statements (parse_stmt.cc).
  void statement();
  void simple_statements();
  void case_outside_match();
  void simple_statement();
  // ':' and the body of the compound statement (or clause) that `keyword`
  // begins; `definition` when it is the body of a class or function, whose
  // first statement may be a docstring.
  void block(Token keyword, bool definition = false);
  void else_block() {
    if (kind() == Tok::Else) block(advance());
  }
  // The faults of a block, worded after its keyword (parse_errors.cc).
  [[noreturn]] void missing_colon(Token keyword);
  [[noreturn]] void missing_block(Token keyword);
  bool begin_statement();
  void expression_statement();
  // `lazy`: after the soft keyword.
  void import_statement(bool lazy = false);
  void import_names_start();
  // `lazy`: the soft keyword before 'from', if any.
  void from_statement(const Token* lazy);
  void import_from_targets(bool future, bool from_future);
  void dotted_name();
  void future_feature(const Token& name);
  void decorated();
  void function_def(bool is_async);
  void class_def();
  void if_stmt();
  void while_stmt();
  void for_stmt();
  void with_stmt();
  bool with_items_parenthesized();
  void with_item(bool in_parens);
  void try_stmt();
  bool try_match();
  // Runs `attempt`; when it fails with a syntax error, restores the
  // position and returns false. Tokenizer errors are real and propagate.
  template <class Attempt>
  bool speculate(Attempt attempt) {
    const size_t save = pos_;
    const int saved_depth = depth_;
    ++speculating_;
    try {
      attempt();
    } catch (const SyntaxFail&) {
      --speculating_;
      if (lex_failed_) throw;
      if (speculating_ == 0) rewind();
      pos_ = save;
      depth_ = saved_depth;
      return false;
    }
    --speculating_;
    if (speculating_ == 0) forget_rewind_point();
    return true;
  }
  // The outermost speculative parse lets the token buffer be compacted once
  // it has kept the buffer as it was and the tokenizer's state (at the first
  // refill), so that a long attempt does not hold every token it reads.
  void keep_rewind_point();
  void rewind();
  void forget_rewind_point();
  void type_alias();
  void type_params();
  void parameters(bool lambda);
  // At '(' among parameters: refuses `(a, b)` as Python 2 allowed it.
  void parenthesized_parameters(bool lambda);

  // Expressions (parse_expr.cc).
  Expr star_expressions();
  Expr star_expression();
  Expr star_named_expression();
  // An item of a list, tuple or set display, or the element of a list or
  // set comprehension: '*' unpacks a bitwise or, and '**' unpacks nothing
  // here.
  Expr sequence_item() {
    const Tok k = kind();
    if (k != Tok::Star && k != Tok::DoubleStar) [[likely]]
      return named_expression();
    return starred_sequence_item();
  }
  Expr starred_sequence_item();
  Expr paren_star_item();
  [[noreturn]] void dict_unpacking_here();
  [[noreturn]] void double_starred_item(Tok close);
  bool at_for() { return kind() == Tok::For || (kind() == Tok::Async && kind(1) == Tok::For); }
  bool for_clause_reads();
  Expr named_expression();
  Expr expression();
  Expr disjunction();
  Expr conjunction();
  Expr inversion();
  Expr comparison();
  Expr binary(int min_prec);
  Expr factor();
  Expr power();
  Expr await_primary();
  Expr primary();
  Expr atom();
  Expr strings();
  void fstring();
  void replacement_field();
  Expr paren_atom();
  Expr list_atom();
  Expr brace_atom();
  // A dict item's value after ':', where neither kind of unpacking may stand.
  void dict_value() {
    if (kind() == Tok::Star || kind() == Tok::DoubleStar) [[unlikely]]
      unpacking_dict_value();
    expression();
  }
  [[noreturn]] void unpacking_dict_value();
  void dict_comprehension_tail(const Token& stars);
  Expr lambdef();
  [[noreturn]] void double_starred_group();
  Expr yield_expr();
  void comprehension_clauses();
  void call_arguments(bool allow_generator, uint32_t open);
  void subscript();
  Expr target_list(bool for_delete);
  Expr target_element(bool for_delete);
  Expr star_target();
  bool starts_expression();
  void enter(uint32_t at);
  void leave() { --depth_; }

  // Patterns (parse_pattern.cc).
  void match_statement_body();
  void case_block();
  void patterns();
  void pattern();
  void or_pattern();
  void closed_pattern();
  void literal_or_value_pattern(bool key);
  void signed_number(bool allow_complex);
  void sequence_items(Tok close);
  void mapping_pattern();
  void class_arguments();
  void capture_target(const Token& t);

  std::string_view text_;
  Module& out_;
  SyntaxError& error_;
  ParseScratch& scratch_;
  std::vector<Token>& toks_;
  TokenSource source_;
  size_t pos_ = 0;   // absolute token index
  size_t base_ = 0;  // absolute index of toks_[0]
  int speculating_ = 0;
  // The token buffer, its base and where the comment list stood when the outermost
  // speculative parse first refilled the buffer.
  struct RewindPoint {
    bool kept = false;
    std::vector<Token> tokens;
    size_t base = 0;
    CommentList::Mark comments;
    std::optional<SyntaxError> lex_error;
  } rewind_;
  std::optional<SyntaxError> lex_error_;  // where the tokenizer stopped, if it failed
  bool lex_failed_ = false;               // the parser reached lex_error_
  int depth_ = 0;
  size_t statements_ = 0;          // statements begun so far, nested ones included
  bool body_start_ = false;        // the next one is first in a module, class or function
  bool module_docstring_ = false;  // the module's first statement is its docstring
  uint32_t future_imports_ = 0;    // leading `from __future__` imports
  bool barry_ = false;             // barry_as_FLUFL imported: '<>' replaces '!='
};

// Store and deletion targets.
bool valid_store(const Expr& e);
bool valid_del(const Expr& e);
const char* describe(const Expr& e);

}  // namespace bv::python
