// Token kinds and the compact token record the tokenizer produces.
#pragma once

#include <cstdint>

namespace bv::python {

enum class Tok : uint8_t {
  EndMarker,
  Newline,
  Indent,
  Dedent,
  Name,
  Number,
  String,         // a whole string or bytes literal
  FStringStart,   // prefix and opening quote of an f- or t-string
  FStringMiddle,  // literal text between replacement fields
  FStringEnd,     // closing quote
  // Operators and delimiters.
  LPar,
  RPar,
  LSqb,
  RSqb,
  LBrace,
  RBrace,
  Colon,
  Comma,
  Semi,
  Dot,
  Ellipsis,
  Arrow,
  ColonEqual,
  Exclamation,
  At,
  Plus,
  Minus,
  Star,
  DoubleStar,
  Slash,
  DoubleSlash,
  Percent,
  Tilde,
  VBar,
  Amper,
  Circumflex,
  LeftShift,
  RightShift,
  Less,
  Greater,
  EqEqual,
  NotEqual,
  LessEqual,
  GreaterEqual,
  Equal,
  // Augmented assignment, in one run so a range check finds them.
  PlusEqual,
  MinusEqual,
  StarEqual,
  DoubleStarEqual,
  SlashEqual,
  DoubleSlashEqual,
  PercentEqual,
  AtEqual,
  AmperEqual,
  VBarEqual,
  CircumflexEqual,
  LeftShiftEqual,
  RightShiftEqual,
  // Hard keywords.
  False,
  None,
  True,
  And,
  As,
  Assert,
  Async,
  Await,
  Break,
  Class,
  Continue,
  Def,
  Del,
  Elif,
  Else,
  Except,
  Finally,
  For,
  From,
  Global,
  If,
  Import,
  In,
  Is,
  Lambda,
  Nonlocal,
  Not,
  Or,
  Pass,
  Raise,
  Return,
  Try,
  While,
  With,
  Yield,
  // A printable ASCII character that is no operator ('$', '?', '`'): no
  // rule accepts it.
  Unknown,
};

inline bool is_aug_assign(Tok k) { return k >= Tok::PlusEqual && k <= Tok::RightShiftEqual; }

// Flags of String and FStringStart tokens.
enum : uint8_t {
  kStrBytes = 1,
  kStrRaw = 2,
  kStrF = 4,
  kStrT = 8,
  kStrTriple = 16,
};

struct Token {
  uint32_t start = 0;
  uint32_t end = 0;
  Tok kind = Tok::EndMarker;
  uint8_t flags = 0;
};

}  // namespace bv::python
