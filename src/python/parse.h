// Python 3.14 module parser: either the first syntax error, or the comment
// tokens and the statement tree that prose extraction needs.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/types.h"

namespace bv::python {

// The statement kinds prose extraction tells apart; everything else is Other.
enum class StmtKind : uint8_t {
  FunctionDef,  // def, async def
  ClassDef,
  For,    // for, async for: body, else
  While,  // body, else
  If,     // body, then one list per elif/else clause
  With,   // with, async with: body
  Match,  // one list per case body
  Try,    // body, each handler's body, else, finally
  Expr,   // expression statement
  Other,
};

// A run of statement indices in Module::suite_items.
struct Suite {
  uint32_t first = 0;
  uint32_t count = 0;
};

struct Statement {
  StmtKind kind = StmtKind::Other;
  // Expr only: the expression is a plain string literal (one or an implicit
  // concatenation of several; r/u prefixes allowed; no bytes, f- or t-strings).
  bool plain_string = false;
  // When plain_string: from the first part's prefix (or quote) to the end of
  // the last part's closing quote, parentheses excluded.
  TextRange string_range;
  // Nested statement lists, a run in Module::suites, in source order.
  uint32_t suites_first = 0;
  uint32_t suites_count = 0;
};

// A parsed module. Storage is reused between parses to avoid reallocating.
struct Module {
  std::vector<Statement> statements;
  std::vector<Suite> suites;
  std::vector<uint32_t> suite_items;  // statement indices
  Suite body;                         // the module's own statement list
  std::vector<TextRange> comments;    // every comment token, in source order

  std::span<const uint32_t> items(Suite s) const {
    return {suite_items.data() + s.first, s.count};
  }
  std::span<const Suite> nested(const Statement& st) const {
    return {suites.data() + st.suites_first, st.suites_count};
  }
};

struct SyntaxError {
  std::string message;  // the parser's description
  TextRange range;      // byte range of the fault
};

// Parses `text` (UTF-8; a leading byte-order mark is skipped but counts in
// offsets) as a module into `out`. Returns true on success; on failure fills
// `error` with the first syntax error and returns false. `text` must be
// shorter than 4 GiB.
bool parse_module(std::string_view text, Module& out, SyntaxError& error);

}  // namespace bv::python
