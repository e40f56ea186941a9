/*
 * Turns Python source into Token records on demand, with a lexical error ending the run as a
 * filled-in SyntaxError. Lexer::fill alternates between plain_tokens, a fast path for the
 * commonest ASCII tokens, and step, which lexes one item of any kind and emits Indent, Dedent,
 * Newline and EndMarker around them. An open-bracket stack and an indentation stack are shared by
 * both paths, so plain_tokens pushes and pops brackets just as open_bracket and close_bracket do.
 * TokenSource owns a Lexer and saves and rewinds by copying it whole, and tokenize drives one to
 * the EndMarker and turns a SyntaxFail into the error that was filled in.
 */
#include "python/tokenizer.h"

#include <cstring>

#include "common/simd.h"
#include "common/utf8.h"
#include "python/identifier.h"
#include "python/keywords.h"
#include "python/lexer.h"

namespace bv::python {
namespace {

// Offset of the first `\n` or `\r` at or after `from`, or `n`. Both bytes
// are looked for in one pass, so that a file whose lines end in a lone `\r`
// costs what one with `\n` does.
uint32_t find_line_break(const unsigned char* s, uint32_t from, uint32_t n) {
  // With SSE2, sixteen bytes are compared against both `\n` and `\r` at once; the byte loop below
  // finishes the last fewer than sixteen bytes, or does all the work without SSE2.
  uint32_t i = from;
#if BV_SSE2
  const __m128i lf = _mm_set1_epi8('\n');
  const __m128i cr = _mm_set1_epi8('\r');
  for (; i + 16 <= n; i += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
    const unsigned mask =
        unsigned(_mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, lf), _mm_cmpeq_epi8(v, cr))));
    // movemask puts byte k in bit k, so the lowest set bit is the earliest break: a mask of 0b100
    // returns i + 2.
    if (mask != 0) return i + unsigned(__builtin_ctz(mask));
  }
#endif
  while (i < n && s[i] != '\n' && s[i] != '\r') ++i;
  return i;
}

// Where the run of ASCII letters, digits and underscores from `i` ends.
// Sixteen bytes are classified at a time, so that most names take one
// pass and no branch on their length.
uint32_t ascii_name_end(const unsigned char* s, uint32_t i, uint32_t n) {
#if BV_SSE2
  // Signed compares: bytes of 0x80 and above are negative, in no range.
  const __m128i before_a = _mm_set1_epi8('a' - 1), after_z = _mm_set1_epi8('z' + 1);
  const __m128i before_0 = _mm_set1_epi8('0' - 1), after_9 = _mm_set1_epi8('9' + 1);
  const __m128i underscore = _mm_set1_epi8('_'), case_bit = _mm_set1_epi8(0x20);
  for (; i + 16 <= n; i += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
    // Setting bit 0x20 turns 'A'..'Z' into 'a'..'z' and leaves lower case as it is, so one range
    // test covers both cases; no other byte lands in that range.
    const __m128i lower = _mm_or_si128(v, case_bit);
    const __m128i letter =
        _mm_and_si128(_mm_cmpgt_epi8(lower, before_a), _mm_cmplt_epi8(lower, after_z));
    const __m128i digit = _mm_and_si128(_mm_cmpgt_epi8(v, before_0), _mm_cmplt_epi8(v, after_9));
    const __m128i name = _mm_or_si128(_mm_or_si128(letter, digit), _mm_cmpeq_epi8(v, underscore));
    // Inverting also sets the upper sixteen bits, which the mask clears so ctz only sees the
    // sixteen bytes.
    const unsigned other = ~unsigned(_mm_movemask_epi8(name)) & 0xFFFF;
    if (other != 0) return i + unsigned(__builtin_ctz(other));
  }
#endif
  while (i < n && is_name_char(s[i]) && s[i] < 0x80) ++i;
  return i;
}

}  // namespace

uint32_t Lexer::line_number(uint32_t offset) const {
  uint32_t line = 1;
  for (uint32_t i = 0; i < offset && i < n_; ++i) {
    if (s_[i] == '\n' || (s_[i] == '\r' && at(i + 1) != '\n')) ++line;
  }
  return line;
}

// Null bytes are looked for before UTF-8, so a text with both reports NullByte.
void Lexer::check_text(Utf8Text utf8) {
  if (const void* nul = std::memchr(s_, 0, n_)) {
    auto off = static_cast<uint32_t>(static_cast<const unsigned char*>(nul) - s_);
    fail(ErrorKind::NullByte, off, off + 1);
  }
  if (utf8 == Utf8Text::checked) return;
  const auto bad =
      static_cast<uint32_t>(utf8::first_invalid({reinterpret_cast<const char*>(s_), n_}));
  // An offset of n_ or more from first_invalid means every byte was valid.
  if (bad < n_) fail(ErrorKind::InvalidUtf8, bad, bad + 1);
}

// toks_ is kept so indentation() and finish() can push tokens directly. The fast path runs only
// outside f-strings and past the start of a line, where indentation must still be measured. One
// step() may push several Dedent tokens, so `toks` can end up holding more than `want`.
void Lexer::fill(std::vector<Token>& toks, size_t want) {
  toks_ = &toks;
  while (!done_ && toks.size() < want) {
    if (nfs_ == 0 && !line_start_) plain_tokens(toks, want);
    if (toks.size() < want) step();
  }
}

// ASCII names and keywords, the commonest operators and brackets, and line
// breaks inside brackets, outside f-strings and past a line's indentation.
// The place is kept in locals, as the bytes read may alias the lexer's
// members. Anything else, or anything that may be an error, is left where
// it starts for step(), which lexes it as it would have anyway.
void Lexer::plain_tokens(std::vector<Token>& toks, size_t want) {
  const unsigned char* const s = s_;
  const uint32_t n = n_;
  uint32_t pos = pos_;
  // Compared at the end to tell whether this line now has tokens.
  const size_t before = toks.size();
  const auto next = [&](uint32_t i) -> unsigned char { return i < n ? s[i] : 0; };
  while (toks.size() < want) {
    while (pos < n && (s[pos] == ' ' || s[pos] == '\t' || s[pos] == '\f')) ++pos;
    if (pos >= n) break;
    const unsigned char c = s[pos];
    // keyword_kind gets the whole text with the name's offset and length and picks a keyword kind
    // or Name.
    if (is_name_start(c)) {
      // Non-ASCII names are checked, and a short name before a quote may
      // be a string's prefix.
      if (c >= 0x80) break;
      const uint32_t i = ascii_name_end(s, pos + 1, n);
      if (i < n && s[i] >= 0x80) break;
      if (i - pos <= 2 && (next(i) == '"' || next(i) == '\'')) break;
      toks.push_back(
          Token{pos, i, keyword_kind({reinterpret_cast<const char*>(s), n}, pos, i - pos), 0});
      pos = i;
      continue;
    }
    Tok kind;
    uint32_t size = 1;
    switch (c) {
      case ',': kind = Tok::Comma; break;
      case '.':
        // A dot before a digit begins a number such as .5, and one before another dot may begin an
        // Ellipsis; step() lexes both.
        if (is_digit(next(pos + 1)) || next(pos + 1) == '.') goto stop;
        kind = Tok::Dot;
        break;
      case ':': kind = next(pos + 1) == '=' ? (size = 2, Tok::ColonEqual) : Tok::Colon; break;
      case '=': kind = next(pos + 1) == '=' ? (size = 2, Tok::EqEqual) : Tok::Equal; break;
      case '(':
      case '[':
      case '{':
        // At the limit, step()'s open_bracket reports TooManyParentheses.
        if (nbr_ >= kMaxBrackets) goto stop;
        br_[nbr_] = static_cast<char>(c);
        br_pos_[nbr_] = pos;
        ++nbr_;
        kind = c == '(' ? Tok::LPar : c == '[' ? Tok::LSqb : Tok::LBrace;
        break;
      case ')':
      case ']':
      case '}': {
        const char open = c == ')' ? '(' : c == ']' ? '[' : '{';
        // An unmatched or mismatched closer is left to close_bracket, which reports it.
        if (nbr_ == 0 || br_[nbr_ - 1] != open) goto stop;
        --nbr_;
        kind = c == ')' ? Tok::RPar : c == ']' ? Tok::RSqb : Tok::RBrace;
        break;
      }
      // Only `\n` is taken here; a `\r` goes to step() through the default case.
      case '\n':
        // Inside brackets a line break is only space.
        if (nbr_ == 0) goto stop;
        ++pos;
        continue;
      // Comments, numbers, strings, continuations and the rarer operators all go to step().
      default: goto stop;
    }
    toks.push_back(Token{pos, pos + size, kind, 0});
    pos += size;
  }
stop:
  pos_ = pos;
  // Set so that the line break ending this line emits a Newline.
  if (toks.size() != before) line_has_tokens_ = true;
}

void Lexer::step() {
  {
    // Inside an f-string but outside a replacement field, the bytes are literal text rather than
    // tokens.
    if (nfs_ > 0 && fs_[nfs_ - 1].state != FString::Expr) {
      lex_fstring_text();
      return;
    }
    // Inside brackets a new line carries no indentation.
    if (line_start_ && nbr_ == 0) {
      line_start_ = false;
      indentation();
    }
    skip_blanks();
    if (pos_ >= n_) {
      finish();
      done_ = true;
      return;
    }
    const unsigned char c = s_[pos_];
    if (c == '#') {
      comment();
    } else if (c == '\n' || c == '\r') {
      const uint32_t at_nl = pos_;
      // `\r\n` is consumed as one break.
      pos_ += (c == '\r' && at(pos_ + 1) == '\n') ? 2 : 1;
      if (nbr_ == 0) {
        // A line with no tokens, blank or comment-only, emits no Newline.
        if (line_has_tokens_) emit(Tok::Newline, at_nl, pos_);
        line_has_tokens_ = false;
        line_start_ = true;
      }
    } else if (c == '\\') {
      continuation();
    } else if (is_name_start(c)) {
      name();
    } else if (is_digit(c) || (c == '.' && is_digit(at(pos_ + 1)))) {
      number();
    } else if (c == '"' || c == '\'') {
      string(pos_, 0);
    } else {
      op();
    }
  }
}

// Only the start is recorded; comment_range finds the end again. The line break is left for
// step().
void Lexer::comment() {
  const uint32_t start = pos_;
  pos_ = find_line_break(s_, pos_, n_);
  comments_.push_back(start);
}

// A backslash must be followed by `\n`, `\r` or `\r\n`; text that ends right after the backslash,
// or right after its line break, is UnexpectedEof.
void Lexer::continuation() {
  const uint32_t start = pos_;
  ++pos_;
  if (pos_ >= n_) fail(ErrorKind::UnexpectedEof, start, start + 1);
  if (s_[pos_] == '\r') {
    ++pos_;
    if (at(pos_) == '\n') ++pos_;
  } else if (s_[pos_] == '\n') {
    ++pos_;
  } else {
    fail(ErrorKind::CharacterAfterContinuation, start, start + 1);
  }
  if (pos_ >= n_) fail(ErrorKind::UnexpectedEof, start, pos_);
}

// Measures the indentation of a new logical line and emits Indent or
// Dedent tokens; blank and comment-only lines do not count.
void Lexer::indentation() {
  // `col` advances a tab to the next multiple of kTabSize (for a kTabSize of 8, col 3 becomes 8)
  // while `alt` counts a tab as one column. Two lines with equal `col` but different `alt` mix
  // tabs and spaces differently, and tab_error reports them.
  int col = 0;
  int alt = 0;
  int cont_col = 0;  // where a backslash continuation split the indentation
  int cont_alt = 0;
  const uint32_t line = pos_;
  // Runs of eight spaces at a time first: most indentation is spaces.
  for (uint64_t word; pos_ + 8 <= n_; pos_ += 8, col += 8, alt += 8) {
    std::memcpy(&word, s_ + pos_, 8);
    // Each of the eight bytes is 0x20, a space, so the test does not depend on byte order.
    if (word != 0x2020202020202020ull) break;
  }
  for (; pos_ < n_; ++pos_) {
    const unsigned char c = s_[pos_];
    if (c == ' ') {
      ++col;
      ++alt;
    } else if (c == '\t') {
      col = (col / kTabSize + 1) * kTabSize;
      ++alt;
    } else if (c == '\f') {
      // A form feed starts the count afresh.
      col = alt = 0;
    } else if (c == '\\' && (at(pos_ + 1) == '\n' || at(pos_ + 1) == '\r')) {
      // The first continuation after some indentation fixes the
      // indentation of what follows; one at column 0 does not.
      if (cont_col == 0) {
        cont_col = col;
        cont_alt = alt;
      }
      ++pos_;
      if (s_[pos_] == '\r' && at(pos_ + 1) == '\n') ++pos_;
      if (pos_ + 1 >= n_) fail(ErrorKind::UnexpectedEof, pos_, pos_);
    } else {
      break;
    }
  }
  if (cont_col > 0) {
    col = cont_col;
    alt = cont_alt;
  }
  // At the end of the text finish() closes the open levels.
  if (pos_ >= n_) return;
  const unsigned char c = s_[pos_];
  // Blank and comment-only lines leave the indentation stack unchanged.
  if (c == '#' || c == '\n' || c == '\r') return;
  if (col == indents_[nindent_]) {
    if (alt != alt_indents_[nindent_]) tab_error(line);
  } else if (col > indents_[nindent_]) {
    if (nindent_ + 1 >= kMaxIndent) fail(ErrorKind::TooDeeplyIndented, line, pos_);
    if (alt <= alt_indents_[nindent_]) tab_error(line);
    ++nindent_;
    indents_[nindent_] = col;
    alt_indents_[nindent_] = alt;
    // Indent spans the indentation itself, from the line's start to its first token.
    toks_->push_back(Token{line, pos_, Tok::Indent, 0});
  } else {
    // Levels are popped while deeper than `col`, and the line must land exactly on an older one:
    // with levels 0, 4, 8 and col 2, two Dedents are pushed, then 2 differs from 0 and
    // UnindentMismatch is reported.
    while (nindent_ > 0 && col < indents_[nindent_]) {
      --nindent_;
      toks_->push_back(Token{pos_, pos_, Tok::Dedent, 0});
    }
    if (col != indents_[nindent_]) fail(ErrorKind::UnindentMismatch, line, pos_);
    if (alt != alt_indents_[nindent_]) tab_error(line);
  }
}

void Lexer::tab_error(uint32_t line) { fail(ErrorKind::InconsistentTabs, line, pos_); }

// Checks run in a fixed order: an open f-string is reported before an open bracket, and the
// bracket reported is the last one opened. Then a pending Newline, one Dedent per open level and
// the EndMarker are pushed.
void Lexer::finish() {
  if (nfs_ > 0) unterminated(fs_[nfs_ - 1].start, fs_[nfs_ - 1].triple, true);
  if (nbr_ > 0) {
    const uint32_t open = br_pos_[nbr_ - 1];
    fail(ErrorKind::NeverClosed, open, open + 1, {reinterpret_cast<const char*>(s_ + open), 1});
  }
  if (line_has_tokens_) emit(Tok::Newline, n_, n_);
  for (; nindent_ > 0; --nindent_) toks_->push_back(Token{n_, n_, Tok::Dedent, 0});
  toks_->push_back(Token{n_, n_, Tok::EndMarker, 0});
}

void Lexer::name() {
  const uint32_t start = pos_;
  // Locals, not members: the bytes read are unsigned char, which may alias
  // the lexer itself, so a member would be stored back at every byte.
  uint32_t i = pos_;
  // OR-ing every byte leaves bit 0x80 set exactly when some byte is non-ASCII.
  unsigned char high = 0;
  for (const uint32_t n = n_; i < n && is_name_char(s_[i]); ++i) high |= s_[i];
  pos_ = i;
  const bool ascii = high < 0x80;
  const uint32_t len = pos_ - start;
  const unsigned char next = at(pos_);
  // A name of one or two letters before a quote may be a string prefix; one that is not a valid
  // prefix, such as "ab", stays a name.
  if ((next == '"' || next == '\'') && len <= 2) {
    if (uint8_t flags = 0; string_prefix(start, len, flags)) {
      if (flags & (kStrF | kStrT)) {
        fstring_start(start, flags);
      } else {
        string(start, flags);
      }
      return;
    }
  }
  if (!ascii) {
    auto checked =
        check_identifier(std::string_view(reinterpret_cast<const char*>(s_ + start), len));
    if (!checked) {
      // check_identifier's offset is relative to the name, so it is shifted to the text.
      const uint32_t bad = start + checked.error().offset;
      fail(checked.error().kind, bad, bad + 1, {}, checked.error().code_point);
    }
    const std::string_view name(reinterpret_cast<const char*>(s_ + start), len);
    // A non-ASCII name whose normalized_constant is non-empty is refused as ConstantName, with
    // that constant as the error's text.
    if (const std::string_view constant = normalized_constant(name); !constant.empty()) {
      fail(ErrorKind::ConstantName, start, pos_, constant);
    }
    emit(Tok::Name, start, pos_);
    return;
  }
  emit(keyword_kind({reinterpret_cast<const char*>(s_), n_}, start, len), start, pos_);
}

bool Lexer::string_prefix(uint32_t start, uint32_t len, uint8_t& flags) const {
  flags = 0;
  bool u = false;
  for (uint32_t i = 0; i < len; ++i) {
    // `| 0x20` folds upper case, so "RB" reads as "rb".
    switch (s_[start + i] | 0x20) {
      case 'b':
        // The rules allow at most one of b, r, f and t each, forbid b with f or t and forbid f
        // with t, and allow u only on its own: "rb" gives Bytes|Raw, while "bf" and "ur" are not
        // prefixes.
        if (flags & (kStrBytes | kStrF | kStrT) || u) return false;
        flags |= kStrBytes;
        break;
      case 'r':
        if (flags & kStrRaw || u) return false;
        flags |= kStrRaw;
        break;
      case 'u':
        if (len != 1) return false;
        u = true;
        break;
      case 'f':
        if (flags & (kStrF | kStrT | kStrBytes)) return false;
        flags |= kStrF;
        break;
      case 't':
        if (flags & (kStrF | kStrT | kStrBytes)) return false;
        flags |= kStrT;
        break;
      default: return false;
    }
  }
  return true;
}

// The bracket and its offset are kept so a closer can be paired with it and errors can point at
// it.
void Lexer::open_bracket(Tok kind, char c) {
  if (nbr_ >= kMaxBrackets) fail(ErrorKind::TooManyParentheses, pos_, pos_ + 1);
  br_[nbr_] = c;
  br_pos_[nbr_] = pos_;
  ++nbr_;
  emit(kind, pos_, pos_ + 1);
  ++pos_;
}

void Lexer::close_bracket(Tok kind, char c) {
  const char open = c == ')' ? '(' : c == ']' ? '[' : '{';
  if (nbr_ == 0) fail(ErrorKind::Unmatched, pos_, pos_ + 1, {&c, 1});
  const char top = br_[nbr_ - 1];
  // 'F' on the stack marks a replacement field of an f-string, which only '}' closes.
  const bool field = top == 'F';
  if ((field ? '{' : top) != open) mismatched_bracket(c, field ? '{' : top);
  --nbr_;
  emit(kind, pos_, pos_ + 1);
  ++pos_;
  if (field) {
    FString& f = fs_[nfs_ - 1];
    --f.fields;
    // When the f-string still has open fields, lexing goes back to a format spec; otherwise it
    // goes back to literal text.
    f.state = f.fields > 0 ? FString::Spec : FString::Literal;
  }
}

void Lexer::mismatched_bracket(char close, char open) {
  // Per MismatchedBracket, `number` is 0 when both brackets are on one line: for "(" then "]" on
  // the next line it is 1.
  const uint32_t open_line = line_number(br_pos_[nbr_ - 1]);
  const char brackets[] = {close, open};
  fail(ErrorKind::MismatchedBracket, pos_, pos_ + 1, {brackets, 2},
       open_line == line_number(pos_) ? 0 : open_line);
}

void Lexer::op() {
  const unsigned char c = s_[pos_];
  const unsigned char d = at(pos_ + 1);
  const unsigned char e = at(pos_ + 2);
  auto one = [&](Tok k) {
    emit(k, pos_, pos_ + 1);
    pos_ += 1;
  };
  auto two = [&](Tok k) {
    emit(k, pos_, pos_ + 2);
    pos_ += 2;
  };
  auto three = [&](Tok k) {
    emit(k, pos_, pos_ + 3);
    pos_ += 3;
  };
  switch (c) {
    case '(': open_bracket(Tok::LPar, '('); return;
    case '[': open_bracket(Tok::LSqb, '['); return;
    case '{': open_bracket(Tok::LBrace, '{'); return;
    case ')': close_bracket(Tok::RPar, ')'); return;
    case ']': close_bracket(Tok::RSqb, ']'); return;
    case '}': close_bracket(Tok::RBrace, '}'); return;
    case ':':
      // At the top level of a replacement field a colon starts the format spec even before '=': in
      // f"{x:=5}" the spec is "=5".
      if (nbr_ > 0 && br_[nbr_ - 1] == 'F') {
        one(Tok::Colon);
        fs_[nfs_ - 1].state = FString::Spec;
        return;
      }
      if (d == '=') return two(Tok::ColonEqual);
      return one(Tok::Colon);
    case ',': return one(Tok::Comma);
    case ';': return one(Tok::Semi);
    case '.':
      if (d == '.' && e == '.') return three(Tok::Ellipsis);
      return one(Tok::Dot);
    case '+': return d == '=' ? two(Tok::PlusEqual) : one(Tok::Plus);
    case '-':
      if (d == '>') return two(Tok::Arrow);
      return d == '=' ? two(Tok::MinusEqual) : one(Tok::Minus);
    case '*':
      if (d == '*') return e == '=' ? three(Tok::DoubleStarEqual) : two(Tok::DoubleStar);
      return d == '=' ? two(Tok::StarEqual) : one(Tok::Star);
    case '/':
      if (d == '/') return e == '=' ? three(Tok::DoubleSlashEqual) : two(Tok::DoubleSlash);
      return d == '=' ? two(Tok::SlashEqual) : one(Tok::Slash);
    case '%': return d == '=' ? two(Tok::PercentEqual) : one(Tok::Percent);
    case '@': return d == '=' ? two(Tok::AtEqual) : one(Tok::At);
    case '&': return d == '=' ? two(Tok::AmperEqual) : one(Tok::Amper);
    case '|': return d == '=' ? two(Tok::VBarEqual) : one(Tok::VBar);
    case '^': return d == '=' ? two(Tok::CircumflexEqual) : one(Tok::Circumflex);
    case '~': return one(Tok::Tilde);
    case '<':
      if (d == '<') return e == '=' ? three(Tok::LeftShiftEqual) : two(Tok::LeftShift);
      return d == '=' ? two(Tok::LessEqual) : one(Tok::Less);
    case '>':
      if (d == '>') return e == '=' ? three(Tok::RightShiftEqual) : two(Tok::RightShift);
      return d == '=' ? two(Tok::GreaterEqual) : one(Tok::Greater);
    case '=': return d == '=' ? two(Tok::EqEqual) : one(Tok::Equal);
    case '!': return d == '=' ? two(Tok::NotEqual) : one(Tok::Exclamation);
    default: break;
  }
  // A control byte is reported with its value as `number`; other bytes that reach here become
  // Unknown tokens for the parser to reject.
  if (c < 0x20 || c == 0x7F) {
    fail(ErrorKind::NonPrintableCharacter, pos_, pos_ + 1, {}, c);
  }
  one(Tok::Unknown);
}

// Recomputes a comment's end from the start that comment() recorded.
TextRange comment_range(std::string_view text, uint32_t start) {
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  return {start, find_line_break(s, start, static_cast<uint32_t>(text.size()))};
}

TokenSource::TokenSource(std::string_view text, CommentList& comments, SyntaxError& error,
                         Utf8Text utf8)
    : lexer_(std::make_unique<Lexer>(text, comments, error)) {
  lexer_->start(utf8);
}

TokenSource::~TokenSource() = default;

void TokenSource::fill(std::vector<Token>& tokens, size_t want) { lexer_->fill(tokens, want); }

// Copies the whole lexer, stacks included; a second save replaces the first.
void TokenSource::save() { saved_ = std::make_unique<Lexer>(*lexer_); }

// The saved copy is moved in, so each rewind needs its own save().
void TokenSource::rewind() { lexer_ = std::move(saved_); }

void TokenSource::forget() { saved_.reset(); }

std::expected<void, SyntaxError> tokenize(std::string_view text, std::vector<Token>& tokens,
                                          CommentList& comments) {
  tokens.clear();
  comments.clear();
  // Offsets are uint32_t, so texts of 0xFFFFFFFF bytes or more are refused before lexing.
  if (text.size() >= 0xFFFFFFFFu) {
    return std::unexpected(SyntaxError{ErrorKind::SourceTooLarge, {0, 0}, {}, 0});
  }
  SyntaxError error;
  try {
    TokenSource source(text, comments, error);
    // SIZE_MAX as the count lets fill run until the EndMarker.
    source.fill(tokens, SIZE_MAX);
    return {};
  } catch (const SyntaxFail&) {
    return std::unexpected(std::move(error));
  }
}

}  // namespace bv::python
