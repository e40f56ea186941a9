// Turns Python source text into tokens with byte ranges.
#pragma once

#include <cstddef>
#include <expected>
#include <memory>
#include <string_view>
#include <vector>

#include "python/parse.h"
#include "python/token.h"

namespace bv::python {

// Thrown by the tokenizer and the parser once the SyntaxError they were
// given has been filled in.
struct SyntaxFail {};

class Lexer;

// Tokens of one text, produced on demand. Comments go straight to the
// comment list given at construction, in source order.
class TokenSource {
 public:
  // Checks the text as a whole (null bytes, and UTF-8 unless `utf8` says
  // the caller has); throws SyntaxFail.
  TokenSource(std::string_view text, CommentList& comments, SyntaxError& error,
              Utf8Text utf8 = Utf8Text::unchecked);
  ~TokenSource();
  TokenSource(const TokenSource&) = delete;
  TokenSource& operator=(const TokenSource&) = delete;

  // Appends tokens to `tokens` until it holds `want` of them or the
  // EndMarker has been appended. Throws SyntaxFail on a lexical error.
  void fill(std::vector<Token>& tokens, size_t want);

  // Keeps the tokenizer's state as it is now, one state at a time. After
  // rewind(), fill() produces again the tokens that followed that state and
  // adds again the comments found after it (the caller drops the first
  // copies). forget() lets the state go.
  void save();
  void rewind();
  void forget();

 private:
  std::unique_ptr<Lexer> lexer_;
  std::unique_ptr<Lexer> saved_;
};

// Tokenizes the whole of `text` into `tokens`, ending with EndMarker, and
// every comment into `comments`; both are cleared first. Fails with
// the first lexical error.
std::expected<void, SyntaxError> tokenize(std::string_view text, std::vector<Token>& tokens,
                                          CommentList& comments);

}  // namespace bv::python
