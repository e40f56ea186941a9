// Recognises Python's hard keywords.
#pragma once

#include <cstddef>
#include <cstring>

#include "python/token.h"

namespace bv::python {

namespace detail {
// Whether the N bytes at p spell `word`; N is known when compiling, so the
// compare becomes a load or two.
template <size_t N>
inline bool same(const char* p, const char (&word)[N + 1]) {
  return std::memcmp(p, word, N) == 0;
}
}  // namespace detail

// The keyword token kind of the ASCII name [p, p+len), or Tok::Name. The
// length and the first byte leave at most three words to compare.
inline Tok keyword_kind(const char* p, size_t len) {
  using detail::same;
  switch (len) {
    case 2:
      switch (p[0]) {
        case 'a':
          if (same<2>(p, "as")) return Tok::As;
          return Tok::Name;
        case 'i':
          if (same<2>(p, "if")) return Tok::If;
          if (same<2>(p, "in")) return Tok::In;
          if (same<2>(p, "is")) return Tok::Is;
          return Tok::Name;
        case 'o':
          if (same<2>(p, "or")) return Tok::Or;
          return Tok::Name;
        default: return Tok::Name;
      }
    case 3:
      switch (p[0]) {
        case 'a':
          if (same<3>(p, "and")) return Tok::And;
          return Tok::Name;
        case 'd':
          if (same<3>(p, "def")) return Tok::Def;
          if (same<3>(p, "del")) return Tok::Del;
          return Tok::Name;
        case 'f':
          if (same<3>(p, "for")) return Tok::For;
          return Tok::Name;
        case 'n':
          if (same<3>(p, "not")) return Tok::Not;
          return Tok::Name;
        case 't':
          if (same<3>(p, "try")) return Tok::Try;
          return Tok::Name;
        default: return Tok::Name;
      }
    case 4:
      switch (p[0]) {
        case 'N':
          if (same<4>(p, "None")) return Tok::None;
          return Tok::Name;
        case 'T':
          if (same<4>(p, "True")) return Tok::True;
          return Tok::Name;
        case 'e':
          if (same<4>(p, "elif")) return Tok::Elif;
          if (same<4>(p, "else")) return Tok::Else;
          return Tok::Name;
        case 'f':
          if (same<4>(p, "from")) return Tok::From;
          return Tok::Name;
        case 'p':
          if (same<4>(p, "pass")) return Tok::Pass;
          return Tok::Name;
        case 'w':
          if (same<4>(p, "with")) return Tok::With;
          return Tok::Name;
        default: return Tok::Name;
      }
    case 5:
      switch (p[0]) {
        case 'F':
          if (same<5>(p, "False")) return Tok::False;
          return Tok::Name;
        case 'a':
          if (same<5>(p, "async")) return Tok::Async;
          if (same<5>(p, "await")) return Tok::Await;
          return Tok::Name;
        case 'b':
          if (same<5>(p, "break")) return Tok::Break;
          return Tok::Name;
        case 'c':
          if (same<5>(p, "class")) return Tok::Class;
          return Tok::Name;
        case 'r':
          if (same<5>(p, "raise")) return Tok::Raise;
          return Tok::Name;
        case 'w':
          if (same<5>(p, "while")) return Tok::While;
          return Tok::Name;
        case 'y':
          if (same<5>(p, "yield")) return Tok::Yield;
          return Tok::Name;
        default: return Tok::Name;
      }
    case 6:
      switch (p[0]) {
        case 'a':
          if (same<6>(p, "assert")) return Tok::Assert;
          return Tok::Name;
        case 'e':
          if (same<6>(p, "except")) return Tok::Except;
          return Tok::Name;
        case 'g':
          if (same<6>(p, "global")) return Tok::Global;
          return Tok::Name;
        case 'i':
          if (same<6>(p, "import")) return Tok::Import;
          return Tok::Name;
        case 'l':
          if (same<6>(p, "lambda")) return Tok::Lambda;
          return Tok::Name;
        case 'r':
          if (same<6>(p, "return")) return Tok::Return;
          return Tok::Name;
        default: return Tok::Name;
      }
    case 7:
      switch (p[0]) {
        case 'f':
          if (same<7>(p, "finally")) return Tok::Finally;
          return Tok::Name;
        default: return Tok::Name;
      }
    case 8:
      switch (p[0]) {
        case 'c':
          if (same<8>(p, "continue")) return Tok::Continue;
          return Tok::Name;
        case 'n':
          if (same<8>(p, "nonlocal")) return Tok::Nonlocal;
          return Tok::Name;
        default: return Tok::Name;
      }
    default:
      return Tok::Name;
  }
}

}  // namespace bv::python
