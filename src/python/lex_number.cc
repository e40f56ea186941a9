/*
 * Lexes Python numeric literals: hexadecimal, octal and binary with their prefixes, decimals with
 * single underscores between digits, floats with a point or exponent, and imaginary numbers ending
 * in j, emitting one Number token for each. Faults go through fail with a byte range and the
 * literal's kind name. end_of_number then checks the character that touches the literal's end.
 */
#include "python/identifier.h"
#include "python/lexer.h"

namespace bv::python {

void Lexer::number() {
  const uint32_t start = pos_;
  unsigned char c = s_[pos_];
  // (c | 0x20) folds an ASCII uppercase letter to lowercase, so 0X and 0x both match.
  if (c == '0' && (at(pos_ + 1) | 0x20) == 'x') {
    radix_number(start, "hexadecimal", [](unsigned char d) { return is_hex(d); });
    return;
  }
  if (c == '0' && (at(pos_ + 1) | 0x20) == 'o') {
    radix_number(start, "octal", [](unsigned char d) { return d >= '0' && d <= '7'; });
    return;
  }
  if (c == '0' && (at(pos_ + 1) | 0x20) == 'b') {
    radix_number(start, "binary", [](unsigned char d) { return d == '0' || d == '1'; });
    return;
  }
  bool is_float = false;
  bool leading_zero_error = false;
  if (c == '.') {
    ++pos_;
    decimal_tail();
    is_float = true;
  } else {
    // "00_0" lexes as zero, while "012" reads on through decimal_tail and is refused as leading
    // zeros only if no point, exponent or j follows, so "012.5", "012e1" and "012j" pass.
    if (c == '0') {
      // Only zeros may follow a leading zero, unless it is a float.
      ++pos_;
      while (at(pos_) == '0' || (at(pos_) == '_' && is_digit(at(pos_ + 1)))) ++pos_;
      // An underscore after the zeros with no digit following it, as in "0_", is refused.
      if (at(pos_) == '_') fail(ErrorKind::InvalidLiteral, start, pos_ + 1, "decimal");
      if (is_digit(at(pos_))) {
        decimal_tail();
        leading_zero_error = true;
      }
    } else {
      decimal_tail();
    }
    if (at(pos_) == '.') {
      ++pos_;
      is_float = true;
      // A point needs no digits after it: "1." is a float.
      if (is_digit(at(pos_))) decimal_tail();
    }
  }
  c = at(pos_);
  if ((c | 0x20) == 'e') {
    const uint32_t e = pos_;
    ++pos_;
    if (at(pos_) == '+' || at(pos_) == '-') {
      ++pos_;
      // A sign with no digit after it, as in "1e+", is refused.
      if (!is_digit(at(pos_))) fail(ErrorKind::InvalidLiteral, start, pos_, "decimal");
    } else if (!is_digit(at(pos_))) {
      // An 'e' with neither a sign nor a digit after it is no exponent: the lexer steps back so
      // the number ends before it, and end_of_number then sees the 'e', as in "1else".
      pos_ = e;
      if (leading_zero_error) leading_zeros(start);
      end_of_number(start, "decimal");
      emit(Tok::Number, start, pos_);
      return;
    }
    decimal_tail();
    is_float = true;
  }
  if ((at(pos_) | 0x20) == 'j') {
    ++pos_;
    end_of_number(start, "imaginary");
    emit(Tok::Number, start, pos_);
    return;
  }
  if (leading_zero_error && !is_float) leading_zeros(start);
  end_of_number(start, "decimal");
  emit(Tok::Number, start, pos_);
}

void Lexer::leading_zeros(uint32_t start) { fail(ErrorKind::LeadingZeros, start, pos_); }

// Reads digits with single underscores between them; an underscore not followed by a digit, as in
// "1__2" or "1_", is refused at that underscore.
void Lexer::decimal_tail() {
  for (;;) {
    while (is_digit(at(pos_))) ++pos_;
    if (at(pos_) != '_') return;
    ++pos_;
    if (!is_digit(at(pos_))) fail(ErrorKind::InvalidLiteral, pos_ - 1, pos_, "decimal");
  }
}

// Skips the two-byte prefix, then reads groups of valid digits, each optionally led by one
// underscore. A decimal digit outside the radix, as 8 in "0o18", is refused alone; no digits at
// all ("0x") or a trailing underscore ("0x1_") refuses the whole literal.
void Lexer::radix_number(uint32_t start, const char* kind, bool (*ok)(unsigned char)) {
  pos_ += 2;
  bool any = false;
  for (;;) {
    if (at(pos_) == '_') ++pos_;
    if (!ok(at(pos_))) {
      const unsigned char d = at(pos_);
      if (is_digit(d)) fail(ErrorKind::InvalidDigit, pos_, pos_ + 1, kind, d);
      if (!any || at(pos_ - 1) == '_') fail(ErrorKind::InvalidLiteral, start, pos_, kind);
      break;
    }
    while (ok(at(pos_))) ++pos_;
    any = true;
  }
  end_of_number(start, kind);
  emit(Tok::Number, start, pos_);
}

bool Lexer::followed_by(uint32_t i, const char* word) const {
  for (; *word; ++word, ++i) {
    if (at(i) != static_cast<unsigned char>(*word)) return false;
  }
  return true;
}

// A number may be followed directly by a keyword that can legally come
// next ("1if x else 2"), but not by other name characters.
void Lexer::end_of_number(uint32_t start, const char* kind) {
  const unsigned char c = at(pos_);
  bool keyword = false;
  switch (c) {
    case 'a': keyword = followed_by(pos_ + 1, "nd"); break;
    case 'e': keyword = followed_by(pos_ + 1, "lse"); break;
    case 'f': keyword = followed_by(pos_ + 1, "or"); break;
    // For 'i' one following letter is enough, since "if", "in" and "is" are all two letters.
    case 'i': keyword = at(pos_ + 1) == 'f' || at(pos_ + 1) == 'n' || at(pos_ + 1) == 's'; break;
    case 'o': keyword = followed_by(pos_ + 1, "r"); break;
    case 'n': keyword = followed_by(pos_ + 1, "ot"); break;
    default: break;
  }
  // Only ASCII name characters are refused here; a non-ASCII byte right after the number passes
  // this check.
  if (!keyword && c < 0x80 && is_name_char(c)) {
    fail(ErrorKind::InvalidLiteral, start, pos_ + 1, kind);
  }
}

}  // namespace bv::python
