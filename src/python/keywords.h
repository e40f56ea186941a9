// Recognises Python's hard keywords.
#pragma once

#include <cstddef>
#include <cstring>

#include "python/token.h"

namespace bv::python {

// The keyword token kind of the ASCII name [p, p+len), or Tok::Name.
inline Tok keyword_kind(const char* p, size_t len) {
  auto is = [&](const char* word) { return std::memcmp(p, word, len) == 0; };
  switch (len) {
    case 2:
      if (is("if")) return Tok::If;
      if (is("in")) return Tok::In;
      if (is("is")) return Tok::Is;
      if (is("or")) return Tok::Or;
      if (is("as")) return Tok::As;
      break;
    case 3:
      if (is("def")) return Tok::Def;
      if (is("for")) return Tok::For;
      if (is("and")) return Tok::And;
      if (is("not")) return Tok::Not;
      if (is("del")) return Tok::Del;
      if (is("try")) return Tok::Try;
      break;
    case 4:
      if (is("None")) return Tok::None;
      if (is("True")) return Tok::True;
      if (is("else")) return Tok::Else;
      if (is("elif")) return Tok::Elif;
      if (is("pass")) return Tok::Pass;
      if (is("from")) return Tok::From;
      if (is("with")) return Tok::With;
      break;
    case 5:
      if (is("False")) return Tok::False;
      if (is("class")) return Tok::Class;
      if (is("while")) return Tok::While;
      if (is("yield")) return Tok::Yield;
      if (is("break")) return Tok::Break;
      if (is("raise")) return Tok::Raise;
      if (is("async")) return Tok::Async;
      if (is("await")) return Tok::Await;
      break;
    case 6:
      if (is("return")) return Tok::Return;
      if (is("import")) return Tok::Import;
      if (is("lambda")) return Tok::Lambda;
      if (is("assert")) return Tok::Assert;
      if (is("global")) return Tok::Global;
      if (is("except")) return Tok::Except;
      break;
    case 7:
      if (is("finally")) return Tok::Finally;
      break;
    case 8:
      if (is("continue")) return Tok::Continue;
      if (is("nonlocal")) return Tok::Nonlocal;
      break;
    default:
      break;
  }
  return Tok::Name;
}

}  // namespace bv::python
