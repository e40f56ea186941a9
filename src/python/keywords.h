// Recognises Python's hard keywords.
#pragma once

#include <cstddef>
#include <cstring>

#include "python/token.h"

namespace bv::python {

// The keyword token kind of the ASCII name [p, p+len), or Tok::Name.
inline Tok keyword_kind(const char* p, size_t len) {
  if (len < 2 || len > 8) return Tok::Name;
  auto is = [&](const char* word, Tok kind) {
    return std::strlen(word) == len && std::memcmp(p, word, len) == 0 ? kind : Tok::Name;
  };
  Tok k = Tok::Name;
  switch (p[0]) {
    case 'F': return is("False", Tok::False);
    case 'N': return is("None", Tok::None);
    case 'T': return is("True", Tok::True);
    case 'a':
      if ((k = is("and", Tok::And)) != Tok::Name) return k;
      if ((k = is("as", Tok::As)) != Tok::Name) return k;
      if ((k = is("assert", Tok::Assert)) != Tok::Name) return k;
      if ((k = is("async", Tok::Async)) != Tok::Name) return k;
      return is("await", Tok::Await);
    case 'b': return is("break", Tok::Break);
    case 'c':
      if ((k = is("class", Tok::Class)) != Tok::Name) return k;
      return is("continue", Tok::Continue);
    case 'd':
      if ((k = is("def", Tok::Def)) != Tok::Name) return k;
      return is("del", Tok::Del);
    case 'e':
      if ((k = is("else", Tok::Else)) != Tok::Name) return k;
      if ((k = is("elif", Tok::Elif)) != Tok::Name) return k;
      return is("except", Tok::Except);
    case 'f':
      if ((k = is("for", Tok::For)) != Tok::Name) return k;
      if ((k = is("from", Tok::From)) != Tok::Name) return k;
      return is("finally", Tok::Finally);
    case 'g': return is("global", Tok::Global);
    case 'i':
      if ((k = is("if", Tok::If)) != Tok::Name) return k;
      if ((k = is("in", Tok::In)) != Tok::Name) return k;
      if ((k = is("is", Tok::Is)) != Tok::Name) return k;
      return is("import", Tok::Import);
    case 'l': return is("lambda", Tok::Lambda);
    case 'n':
      if ((k = is("not", Tok::Not)) != Tok::Name) return k;
      return is("nonlocal", Tok::Nonlocal);
    case 'o': return is("or", Tok::Or);
    case 'p': return is("pass", Tok::Pass);
    case 'r':
      if ((k = is("return", Tok::Return)) != Tok::Name) return k;
      return is("raise", Tok::Raise);
    case 't': return is("try", Tok::Try);
    case 'w':
      if ((k = is("while", Tok::While)) != Tok::Name) return k;
      return is("with", Tok::With);
    case 'y': return is("yield", Tok::Yield);
    default: return Tok::Name;
  }
}

}  // namespace bv::python
