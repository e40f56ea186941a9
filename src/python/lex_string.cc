/*
 * Lexes string, bytes and f-string literals. string() scans a whole literal: skip_string_text
 * steps over plain content, and each backslash goes to escape(), which checks hex, Unicode and
 * named escapes through hex_digits and named_escape. fstring_start pushes an FString onto fs_.
 * lex_fstring_text then lexes that f-string's literal text up to a field, the end of a spec or the
 * closing quote, and pops the FString at the closing quote. Every fault is reported through
 * fail(), which throws.
 */
#include "common/simd.h"
#include "python/identifier.h"
#include "python/lexer.h"

namespace bv::python {
namespace {

// Offset of the first byte at or after `from` that ends a run of ordinary
// string content (a quote, a backslash, a line break or a non-ASCII byte),
// or `n`. Docstrings are long runs of it, looked at 16 bytes at a time.
uint32_t skip_string_text(const unsigned char* s, uint32_t from, uint32_t n) {
  uint32_t i = from;
#if BV_SSE2
  const __m128i dq = _mm_set1_epi8('"'), sq = _mm_set1_epi8('\''), bs = _mm_set1_epi8('\\'),
                lf = _mm_set1_epi8('\n'), cr = _mm_set1_epi8('\r');
  // Only whole 16-byte blocks are compared here; the tail of fewer than 16 bytes goes to the
  // scalar loop below, whose kStringStop class marks the same bytes.
  for (; i + 16 <= n; i += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
    const __m128i quote = _mm_or_si128(_mm_cmpeq_epi8(v, dq), _mm_cmpeq_epi8(v, sq));
    const __m128i line = _mm_or_si128(_mm_cmpeq_epi8(v, lf), _mm_cmpeq_epi8(v, cr));
    const __m128i stop = _mm_or_si128(_mm_or_si128(quote, line), _mm_cmpeq_epi8(v, bs));
    // The sign bit of each byte marks the non-ASCII ones.
    const unsigned mask = unsigned(_mm_movemask_epi8(_mm_or_si128(stop, v)));
    // Each set bit is a stop byte, so the count of trailing zeros is that byte's index within the
    // block.
    if (mask != 0) return i + unsigned(__builtin_ctz(mask));
  }
#endif
  while (i < n && !(kClasses[s[i]] & kStringStop)) ++i;
  return i;
}

}  // namespace

// Checks the escape sequence at pos_ (a backslash) of a non-raw literal and
// moves past it.
void Lexer::escape(bool bytes) {
  const uint32_t start = pos_;
  // at() yields 0 past the end, so a backslash that is the last byte falls to the default case.
  // pos_ then passes n_, and the string loop reports the literal as unterminated.
  const unsigned char c = at(pos_ + 1);
  pos_ += 2;
  switch (c) {
    // A backslash before CR LF continues the line, and both break bytes are consumed together.
    case '\r':
      if (at(pos_) == '\n') ++pos_;
      return;
    case 'x':
      hex_digits(start, 2,
                 bytes ? ErrorKind::InvalidBytesHexEscape : ErrorKind::TruncatedHexEscape);
      return;
    case 'u':
      if (!bytes) hex_digits(start, 4, ErrorKind::TruncatedUnicodeEscape);
      return;
    case 'U':
      if (!bytes) {
        hex_digits(start, 8, ErrorKind::TruncatedLongUnicodeEscape);
        // hex_digits has already checked that all eight bytes are hex digits, so each one converts
        // directly.
        uint32_t v = 0;
        for (uint32_t i = start + 2; i < start + 10; ++i) {
          const unsigned char h = s_[i];
          // OR-ing with 0x20 lowercases a hex letter: 'A' (0x41) becomes 'a' (0x61).
          v = v * 16 + (is_digit(h) ? h - '0' : (h | 0x20) - 'a' + 10);
          // The check runs after every digit, and v cannot overflow, since eight hex digits fit in
          // 32 bits. For \U00110000, v first exceeds the limit at the last digit.
          if (v > 0x10FFFF) fail(ErrorKind::IllegalUnicodeCharacter, start, start + 10);
        }
      }
      return;
    case 'N':
      if (!bytes) named_escape(start);
      return;
    default:
      if (c >= 0x80) {
        // Keep multi-byte characters whole.
        while (pos_ < n_ && (s_[pos_] & 0xC0) == 0x80) ++pos_;
      }
      return;
  }
}

// Checks the count bytes at pos_, which is already past the backslash and letter. For "\x4g" the
// range runs from the backslash to the 'g'.
void Lexer::hex_digits(uint32_t start, uint32_t count, ErrorKind fault) {
  for (uint32_t i = 0; i < count; ++i) {
    if (!is_hex(at(pos_ + i))) fail(fault, start, pos_ + i);
  }
  pos_ += count;
}

void Lexer::named_escape(uint32_t start) {
  if (at(pos_) != '{') fail(ErrorKind::MalformedNamedEscape, start, pos_);
  const uint32_t name_start = pos_ + 1;
  uint32_t i = name_start;
  // The scan stops at a quote or a line break, so a missing '}' is caught inside the literal.
  while (i < n_ && s_[i] != '}' && s_[i] != '\n' && s_[i] != '\r' && s_[i] != '"' && s_[i] != '\'')
    ++i;
  // An empty name, as in \N{}, is malformed too.
  if (at(i) != '}' || i == name_start) fail(ErrorKind::MalformedNamedEscape, start, i);
  std::string_view name(reinterpret_cast<const char*>(s_ + name_start), i - name_start);
  if (lookup_char_name(name) < 0) fail(ErrorKind::UnknownCharacterName, start, i + 1);
  pos_ = i + 1;
}

// A whole string or bytes literal whose prefix starts at `start` and
// whose opening quote is at pos_.
void Lexer::string(uint32_t start, uint8_t flags) {
  const unsigned char q = s_[pos_];
  // A triple quote is three of the opening quote character; at() returns 0 past the end, so a
  // short text simply reads as a single quote.
  const bool triple = at(pos_ + 1) == q && at(pos_ + 2) == q;
  if (triple) flags |= kStrTriple;
  pos_ += triple ? 3 : 1;
  const bool raw = flags & kStrRaw;
  const bool bytes = flags & kStrBytes;
  for (;;) {
    pos_ = skip_string_text(s_, pos_, n_);
    if (pos_ >= n_) unterminated(start, triple, false);
    const unsigned char c = s_[pos_];
    if (c == q) {
      if (!triple) {
        ++pos_;
        break;
      }
      if (at(pos_ + 1) == q && at(pos_ + 2) == q) {
        pos_ += 3;
        break;
      }
      // Inside a triple-quoted literal, one or two quotes on their own are content.
      ++pos_;
    } else if (c == '\\') {
      if (raw) {
        // A raw backslash keeps the next byte, so \" does not end the literal; a following CR LF
        // counts as one break.
        pos_ += 2;
        if (at(pos_ - 1) == '\r' && at(pos_) == '\n') ++pos_;
        if (bytes && at(pos_ - 1) >= 0x80) non_ascii_bytes(start);
      } else {
        if (bytes && at(pos_ + 1) >= 0x80) non_ascii_bytes(start);
        escape(bytes);
      }
    } else if ((c == '\n' || c == '\r') && !triple) {
      unterminated(start, false, false);
    } else if (c >= 0x80 && bytes) {
      non_ascii_bytes(start);
    } else {
      ++pos_;
    }
  }
  if (pos_ > n_) unterminated(start, triple, false);
  emit(Tok::String, start, pos_, flags);
}

void Lexer::non_ascii_bytes(uint32_t start) { fail(ErrorKind::NonAsciiBytes, start, pos_ + 1); }

void Lexer::unterminated(uint32_t start, bool triple, bool f) {
  // A triple-quoted literal is reported at the last line of the text, a single-quoted one at the
  // line where it starts.
  if (triple) {
    // Detected on the text's last line.
    fail(ErrorKind::UnterminatedTripleString, start, n_, f ? "f-" : "",
         line_number(n_ > 0 ? n_ - 1 : 0));
  }
  fail(ErrorKind::UnterminatedString, start, pos_, f ? "f-" : "", line_number(start));
}

void Lexer::fstring_start(uint32_t start, uint8_t flags) {
  const unsigned char q = s_[pos_];
  const bool triple = at(pos_ + 1) == q && at(pos_ + 2) == q;
  if (triple) flags |= kStrTriple;
  pos_ += triple ? 3 : 1;
  // With kMaxFStringNesting at 150, nfs_ at 149 already fails, so at most 149 f-strings are open
  // at once.
  if (nfs_ + 1 >= kMaxFStringNesting) fail(ErrorKind::TooManyNestedFStrings, start, pos_);
  FString& f = fs_[nfs_++];
  // Slots of fs_ are reused, so each one is reset before it is filled.
  f = FString{};
  f.quote = static_cast<char>(q);
  f.triple = triple;
  f.raw = flags & kStrRaw;
  f.start = start;
  emit(Tok::FStringStart, start, pos_, flags);
}

// Literal text of the innermost f-string (or of a format spec), up to a
// replacement field, the end of the format specifier, or the closing quote.
void Lexer::lex_fstring_text() {
  FString& f = fs_[nfs_ - 1];
  const uint32_t start = pos_;
  const unsigned char q = static_cast<unsigned char>(f.quote);
  const bool spec = f.state == FString::Spec;
  auto middle = [&] {
    // Empty runs of text produce no FStringMiddle token.
    if (pos_ > start) emit(Tok::FStringMiddle, start, pos_);
  };
  for (;;) {
    if (pos_ >= n_) unterminated(f.start, f.triple, true);
    const unsigned char c = s_[pos_];
    if (c == q && (!f.triple || (at(pos_ + 1) == q && at(pos_ + 2) == q))) {
      // Inside a format spec, the closing quote means the field's '}' was never written.
      if (spec) fail(ErrorKind::FStringExpectingBrace, pos_, pos_ + 1);
      middle();
      const uint32_t len = f.triple ? 3 : 1;
      emit(Tok::FStringEnd, pos_, pos_ + len);
      pos_ += len;
      --nfs_;
      return;
    }
    if ((c == '\n' || c == '\r') && !f.triple) {
      if (spec) fail(ErrorKind::FStringNewlineInSpec, pos_, pos_ + 1);
      unterminated(f.start, false, true);
    }
    if (c == '\\') {
      const unsigned char d = at(pos_ + 1);
      // Only the backslash is stepped over; the brace is then handled as a field brace on the next
      // pass.
      if (d == '{' || d == '}') {
        ++pos_;
      } else if (f.raw) {
        pos_ += 2;
        if (at(pos_ - 1) == '\r' && at(pos_) == '\n') ++pos_;
      } else {
        escape(false);
      }
      continue;
    }
    if (c == '{') {
      // Inside a spec, '{' always opens a nested field; outside, '{{' is literal text.
      if (!spec && at(pos_ + 1) == '{') {
        pos_ += 2;
        continue;
      }
      middle();
      if (f.fields >= kMaxFieldNesting) fail(ErrorKind::FStringNestedTooDeeply, pos_, pos_ + 1);
      open_bracket(Tok::LBrace, 'F');
      ++f.fields;
      // Control returns so the tokenizer lexes the field's expression tokens.
      f.state = FString::Expr;
      return;
    }
    if (c == '}') {
      if (spec) {
        middle();
        // A '}' in a spec closes the replacement field and ends this text.
        close_bracket(Tok::RBrace, '}');
        return;
      }
      if (at(pos_ + 1) == '}') {
        pos_ += 2;
        continue;
      }
      // A lone '}' outside a spec is refused.
      fail(ErrorKind::FStringSingleBrace, pos_, pos_ + 1);
    }
    ++pos_;
  }
}

}  // namespace bv::python
