// Python 3.15 module parser: either the first syntax error, or the comment
// tokens and the docstrings that prose extraction needs.
#pragma once

#include <expected>
#include <string_view>
#include <vector>

#include "common/types.h"
#include "python/comments.h"
#include "python/syntax_error.h"

namespace bv::python {

// A parsed module, reduced to what prose extraction uses. Statements and
// tokens are checked and dropped as the parse goes, so the module grows with
// the file's comments and docstrings, not with its code. Storage is reused
// between parses to avoid reallocating.
struct Module {
  // The docstrings of the module and of every class and function at any
  // depth: the first statement of such a body, when it is an expression
  // statement whose expression is a plain string literal (one or an implicit
  // concatenation of several; r/u prefixes allowed; no bytes, f- or
  // t-strings). Each range runs from the first part's prefix (or quote) to
  // the end of the last part's closing quote, parentheses excluded. In source
  // order, which is also depth-first order: a body's docstring comes before
  // anything nested in that body.
  std::vector<TextRange> docstrings;
  CommentList comments;  // every comment token, in source order
};

// Whether the caller has already found the text to be well-formed UTF-8.
// Unchecked text is checked first: the first ill-formed byte is a syntax
// error at its offset.
enum class Utf8Text : bool { unchecked, checked };

// Parses `text` (UTF-8; a leading byte-order mark is skipped but counts in
// offsets) as a module into `out`, whose storage is reused, or returns the
// first syntax error (`out` is then unspecified). A text of 4 GiB or more is
// refused as too large. When memory runs out, throws std::bad_alloc after
// releasing its own working storage; `out` is then left partly filled.
// With Utf8Text::checked, ill-formed UTF-8 in `text` gives no defined result.
std::expected<void, SyntaxError> parse_module(std::string_view text, Module& out,
                                              Utf8Text utf8 = Utf8Text::unchecked);

}  // namespace bv::python
