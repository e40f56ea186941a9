#include "ignore/gitignore_glob.h"

#include <cstring>

#include <fmt/format.h>

#include "common/utf8.h"

namespace bv::ignore {

namespace {

// More alternatives than this from one glob is almost surely a mistake, and
// each one costs a pattern.
constexpr size_t kMaxAlternatives = 1024;

constexpr char32_t kInvalidByteBase = 0x110000;

// Decodes the character at `s[i]`; a byte that does not start a well-formed
// sequence is one character of its own, kInvalidByteBase plus the byte.
// Returns the length in bytes.
size_t decode(std::string_view s, size_t i, char32_t& cp) {
  const utf8::Sequence q = utf8::decode(s, i);
  if (!q.valid) {
    cp = kInvalidByteBase + static_cast<unsigned char>(s[i]);
    return 1;
  }
  cp = q.code_point;
  return q.length;
}

size_t char_length(std::string_view s, size_t i) {
  char32_t ignored;
  return decode(s, i, ignored);
}

std::string unexpected_char_text(char32_t c) {
  if (c >= kInvalidByteBase)
    return fmt::format("\\x{:02X}", static_cast<unsigned>(c - kInvalidByteBase));
  std::string out;
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
  return out;
}

const char* const kUnclosedClass = "unclosed character class; missing ']'";

// The ASCII members of a `[:name:]` class inside brackets, or false when the
// name is unknown.
bool posix_class(std::string_view name, CharClass& into) {
  auto add = [&](char32_t a, char32_t b) { into.ranges.emplace_back(a, b); };
  if (name == "alnum")
    add('0', '9'), add('A', 'Z'), add('a', 'z');
  else if (name == "alpha")
    add('A', 'Z'), add('a', 'z');
  else if (name == "blank")
    add(' ', ' '), add('\t', '\t');
  else if (name == "cntrl")
    add(0, 0x1F), add(0x7F, 0x7F);
  else if (name == "digit")
    add('0', '9');
  else if (name == "graph")
    add(0x21, 0x7E);
  else if (name == "lower")
    add('a', 'z');
  else if (name == "print")
    add(0x20, 0x7E);
  else if (name == "punct")
    add(0x21, 0x2F), add(0x3A, 0x40), add(0x5B, 0x60), add(0x7B, 0x7E);
  else if (name == "space")
    add('\t', '\r'), add(' ', ' ');
  else if (name == "upper")
    add('A', 'Z');
  else if (name == "xdigit")
    add('0', '9'), add('A', 'F'), add('a', 'f');
  else
    return false;
  return true;
}

// Where a `[:name:]` member starting at `i` ends (one past its "]"), or 0.
size_t posix_end(std::string_view g, size_t i) {
  if (i + 1 >= g.size() || g[i] != '[' || g[i + 1] != ':') return 0;
  size_t close = g.find(":]", i + 2);
  return close == std::string_view::npos ? 0 : close + 2;
}

// Parses the bracket expression opening at `g[i]`; on success `i` is one past
// its closing ']'. With `into` null only the extent is found.
std::expected<void, GlobError> parse_class(std::string_view g, size_t& i, CharClass* into) {
  size_t j = i + 1;
  if (j < g.size() && (g[j] == '!' || g[j] == '^')) {
    if (into) into->negated = true;
    ++j;
  }
  bool first = true;
  while (true) {
    if (j >= g.size()) return std::unexpected(GlobError{kUnclosedClass});
    if (g[j] == ']' && !first) break;
    first = false;
    if (size_t end = posix_end(g, j)) {
      CharClass scratch;
      if (posix_class(g.substr(j + 2, end - j - 4), into ? *into : scratch)) {
        j = end;
        continue;
      }
    }
    char32_t lo;
    if (g[j] == '\\') {
      if (++j >= g.size()) return std::unexpected(GlobError{kUnclosedClass});
    }
    j += decode(g, j, lo);
    char32_t hi = lo;
    if (j + 1 < g.size() && g[j] == '-' && g[j + 1] != ']') {
      ++j;
      if (g[j] == '\\') {
        ++j;
        if (j >= g.size()) return std::unexpected(GlobError{kUnclosedClass});
      }
      j += decode(g, j, hi);
      if (hi < lo)
        return std::unexpected(GlobError{fmt::format(
            "invalid range; '{}' > '{}'", unexpected_char_text(lo), unexpected_char_text(hi))});
    }
    if (into) into->ranges.emplace_back(lo, hi);
  }
  i = j + 1;
  return {};
}

// Brace expansion: the alternatives of the sequence starting at `i`, which
// ends at the end of `g` or, inside braces, at an unescaped ',' or '}'.
// Escapes and bracket expressions are copied through untouched.
std::expected<std::vector<std::string>, GlobError> expand(std::string_view g, size_t& i,
                                                          bool in_group) {
  std::vector<std::string> acc(1);
  auto append = [&](std::string_view piece) {
    for (std::string& a : acc) a += piece;
  };
  while (i < g.size()) {
    char c = g[i];
    if (c == '\\') {
      if (i + 1 >= g.size()) return std::unexpected(GlobError{"dangling '\\'"});
      append(g.substr(i, 2));
      i += 2;
    } else if (c == '[') {
      size_t start = i;
      if (auto r = parse_class(g, i, nullptr); !r) return std::unexpected(r.error());
      append(g.substr(start, i - start));
    } else if (c == '{') {
      ++i;
      std::vector<std::string> alternatives;
      while (true) {
        auto part = expand(g, i, true);
        if (!part) return part;
        alternatives.insert(alternatives.end(), part->begin(), part->end());
        if (i >= g.size())
          return std::unexpected(GlobError{"unclosed alternate group; missing '}'"});
        if (g[i++] == '}') break;
      }
      if (acc.size() * alternatives.size() > kMaxAlternatives)
        return std::unexpected(
            GlobError{fmt::format("more than {} alternatives in braces", kMaxAlternatives)});
      std::vector<std::string> product;
      product.reserve(acc.size() * alternatives.size());
      for (const std::string& a : acc)
        for (const std::string& b : alternatives) product.push_back(a + b);
      acc = std::move(product);
    } else if (in_group && (c == ',' || c == '}')) {
      return acc;
    } else if (c == '}') {
      return std::unexpected(GlobError{"unopened alternate group; missing '{'"});
    } else {
      append(g.substr(i, 1));
      ++i;
    }
  }
  return acc;
}

// Compiles one brace-free glob.
std::expected<GlobPattern, GlobError> tokenize(std::string_view g) {
  GlobPattern p;
  bool segment_start = true;
  auto push = [&](TokenKind kind, uint32_t begin = 0, uint32_t end = 0) {
    p.tokens.push_back(Token{kind, begin, end});
  };
  auto literal_byte = [&](char c) {
    if (p.tokens.empty() || p.tokens.back().kind != TokenKind::Literal)
      push(TokenKind::Literal, static_cast<uint32_t>(p.text.size()),
           static_cast<uint32_t>(p.text.size()));
    p.text += c;
    p.tokens.back().end = static_cast<uint32_t>(p.text.size());
    segment_start = c == '/';
  };
  size_t i = 0;
  while (i < g.size()) {
    char c = g[i];
    if (c == '\\') {
      // A dangling escape was refused during expansion.
      literal_byte(g[i + 1]);
      i += 2;
    } else if (c == '*') {
      size_t j = i;
      while (j < g.size() && g[j] == '*') ++j;
      if (j - i >= 2 && segment_start && (j == g.size() || g[j] == '/')) {
        if (j == g.size()) {
          push(TokenKind::Rest);
          i = j;
        } else {
          if (p.tokens.empty() || p.tokens.back().kind != TokenKind::Segments)
            push(TokenKind::Segments);
          i = j + 1;
        }
        segment_start = true;
      } else {
        // Consecutive stars that are not a whole segment act as one.
        push(TokenKind::Star);
        i = j;
        segment_start = false;
      }
    } else if (c == '?') {
      push(TokenKind::Any);
      ++i;
      segment_start = false;
    } else if (c == '[') {
      CharClass cls;
      if (auto r = parse_class(g, i, &cls); !r) return std::unexpected(r.error());
      push(TokenKind::Class, static_cast<uint32_t>(p.classes.size()));
      p.classes.push_back(std::move(cls));
      segment_start = false;
    } else {
      literal_byte(c);
      ++i;
    }
  }
  return p;
}

// Matches tokens [ti, end) against path bytes [si, end).
//
// Stars use the single-backtrack method: on a mismatch only the latest star
// takes one more character. That is enough because a star never crosses '/':
// whatever an earlier star could absorb, the latest one can absorb too, and
// the text between two stars cannot move past a '/'. So a line such as
// `*a*a*a*b` stays linear. `**/` tries each segment boundary in turn; the
// stars before it are settled by then, as the '/' in front of it is the first
// one after them.
struct Matcher {
  const GlobPattern& p;
  std::string_view s;

  // Whether one token that is not a star or `**` matches at `si`; moves `si`.
  bool step(const Token& t, size_t& si) const {
    switch (t.kind) {
      case TokenKind::Literal: {
        std::string_view lit = p.literal(t);
        if (s.size() - si < lit.size() || std::memcmp(s.data() + si, lit.data(), lit.size()) != 0)
          return false;
        si += lit.size();
        return true;
      }
      case TokenKind::Any:
        if (si >= s.size() || s[si] == '/') return false;
        si += char_length(s, si);
        return true;
      case TokenKind::Class: {
        if (si >= s.size() || s[si] == '/') return false;
        char32_t cp;
        size_t len = decode(s, si, cp);
        if (!p.classes[t.begin].contains(cp)) return false;
        si += len;
        return true;
      }
      default: return false;
    }
  }

  bool run(size_t ti, size_t si) const {
    const std::vector<Token>& toks = p.tokens;
    constexpr size_t kNoStar = static_cast<size_t>(-1);
    size_t star_token = kNoStar, star_end = 0;
    while (true) {
      if (ti < toks.size()) {
        const Token& t = toks[ti];
        if (t.kind == TokenKind::Star) {
          if (ti + 1 == toks.size()) return s.find('/', si) == std::string_view::npos;
          star_token = ti++;
          star_end = si;
          continue;
        }
        if (t.kind == TokenKind::Rest) return true;
        if (t.kind == TokenKind::Segments) return segments(ti, si);
        if (step(t, si)) {
          ++ti;
          continue;
        }
      } else if (si == s.size()) {
        return true;
      }
      // Mismatch: the latest star takes one more character, if it can.
      if (star_token == kNoStar || star_end >= s.size() || s[star_end] == '/') return false;
      star_end += char_length(s, star_end);
      ti = star_token + 1;
      si = star_end;
    }
  }

  // `**/` at token `ti`: zero or more whole segments, then the rest.
  bool segments(size_t ti, size_t si) const {
    if (ti + 1 == p.tokens.size()) return si == s.size() || s.back() == '/';
    if (run(ti + 1, si)) return true;
    for (size_t k = si; k < s.size(); ++k)
      if (s[k] == '/' && run(ti + 1, k + 1)) return true;
    return false;
  }
};

}  // namespace

bool CharClass::contains(char32_t c) const {
  bool in = false;
  for (const auto& [lo, hi] : ranges)
    if (c >= lo && c <= hi) {
      in = true;
      break;
    }
  return in != negated;
}

bool GlobPattern::matches(std::string_view path) const { return Matcher{*this, path}.run(0, 0); }

bool GlobPattern::matches_from(size_t first, std::string_view path) const {
  return Matcher{*this, path}.run(first, 0);
}

std::expected<std::vector<GlobPattern>, GlobError> compile_glob(std::string_view glob) {
  size_t i = 0;
  auto alternatives = expand(glob, i, false);
  if (!alternatives) return std::unexpected(alternatives.error());
  std::vector<GlobPattern> out;
  out.reserve(alternatives->size());
  for (const std::string& alt : *alternatives) {
    auto p = tokenize(alt);
    if (!p) return std::unexpected(p.error());
    out.push_back(std::move(*p));
  }
  return out;
}

}  // namespace bv::ignore
