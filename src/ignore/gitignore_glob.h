// One glob of an ignore line, compiled to tokens and matched against a
// '/'-separated path. Alternatives in braces are expanded at compile time, so
// one glob text can give several token sequences.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "ignore/gitignore.h"

namespace bv::ignore {

enum class TokenKind : uint8_t {
  Literal,   // bytes [begin, end) of GlobPattern::text
  Any,       // `?`: one character other than '/'
  Class,     // `[...]`: one character other than '/', tested against classes[begin]
  Star,      // `*`: any run of characters without '/'
  Segments,  // `**/` at a segment start: zero or more whole segments, each ending in '/'
  Rest,      // `**` closing the glob at a segment start: anything at all
};

struct Token {
  TokenKind kind = TokenKind::Literal;
  uint32_t begin = 0;
  uint32_t end = 0;
};

// A character class; characters are code points, and a byte that is not part
// of valid UTF-8 stands for itself as 0x110000 + byte.
struct CharClass {
  bool negated = false;
  std::vector<std::pair<char32_t, char32_t>> ranges;  // inclusive
  bool contains(char32_t c) const;
};

struct GlobPattern {
  std::string text;  // unescaped literal bytes referred to by Literal tokens
  std::vector<Token> tokens;
  std::vector<CharClass> classes;

  std::string_view literal(const Token& t) const {
    return std::string_view(text).substr(t.begin, t.end - t.begin);
  }
  // Whether the whole of `path` matches. Never allocates.
  bool matches(std::string_view path) const;
  // The same, for the tokens from `first` on.
  bool matches_from(size_t first, std::string_view path) const;
};

// Compiles `glob` (escapes, classes, `*`, `?`, `**`, `{a,b}`) into one
// pattern per alternative, or the fault.
std::expected<std::vector<GlobPattern>, GlobError> compile_glob(std::string_view glob);

}  // namespace bv::ignore
