#include "common/display.h"

#include <cstdint>

#include "common/utf8.h"

namespace bv {

std::string display_bytes(std::string_view bytes) {
  size_t i = utf8::first_invalid(bytes);
  const size_t n = bytes.size();
  if (i == n) return std::string(bytes);
  std::string out(bytes.substr(0, i));
  out.reserve(n + 8);
  while (i < n) {
    const utf8::Sequence q = utf8::decode(bytes, i);
    if (q.valid)
      out.append(bytes.substr(i, q.length));
    else
      out.append("\xEF\xBF\xBD");
    i += q.length;
  }
  return out;
}

namespace {

// Characters that change how a line reads without showing themselves: the
// zero-width ones and direction marks (U+200B..U+200F), the line and
// paragraph separators and the embeddings and overrides (U+2028..U+202E),
// the isolates (U+2066..U+2069) and the byte order mark (U+FEFF).
bool is_invisible(char32_t c) {
  return (c >= 0x200B && c <= 0x200F) || (c >= 0x2028 && c <= 0x202E) ||
         (c >= 0x2066 && c <= 0x2069) || c == 0xFEFF;
}

}  // namespace

std::string control_escape(char32_t c) {
  static constexpr char kHex[] = "0123456789abcdef";
  switch (c) {
    case '\t': return "\\t";
    case '\n': return "\\n";
    case '\r': return "\\r";
  }
  if (c < 0x20 || c == 0x7F) return {'\\', 'x', kHex[c >> 4], kHex[c & 15]};
  if ((c >= 0x80 && c <= 0x9F) || is_invisible(c))
    return {'\\', 'u', kHex[c >> 12], kHex[(c >> 8) & 15], kHex[(c >> 4) & 15], kHex[c & 15]};
  return {};
}

std::string escape_controls(std::string_view text) {
  // A C1 control is the two bytes C2 80..C2 9F in UTF-8; the invisible
  // characters are three bytes, E2 80 xx, E2 81 xx or EF BB BF.
  auto control_at = [&](size_t i) -> int {
    const auto b = static_cast<uint8_t>(text[i]);
    if (b < 0x20 || b == 0x7F) return b;
    if (b == 0xC2 && i + 1 < text.size()) {
      const auto next = static_cast<uint8_t>(text[i + 1]);
      if (next >= 0x80 && next <= 0x9F) return next;
    }
    if ((b == 0xE2 || b == 0xEF) && i + 2 < text.size()) {
      const auto b1 = static_cast<uint8_t>(text[i + 1]);
      const auto b2 = static_cast<uint8_t>(text[i + 2]);
      if ((b1 & 0xC0) == 0x80 && (b2 & 0xC0) == 0x80) {
        const char32_t c = char32_t(b & 0x0F) << 12 | char32_t(b1 & 0x3F) << 6 | (b2 & 0x3F);
        if (is_invisible(c)) return int(c);
      }
    }
    return -1;
  };
  size_t i = 0;
  while (i < text.size() && control_at(i) < 0) ++i;
  if (i == text.size()) return std::string(text);

  std::string out(text.substr(0, i));
  while (i < text.size()) {
    const int c = control_at(i);
    if (c < 0) {
      out += text[i++];
      continue;
    }
    out += control_escape(char32_t(c));
    i += c >= 0x800 ? 3 : c >= 0x80 ? 2 : 1;
  }
  return out;
}

std::string cut_quoted(std::string_view text) {
  // A character starts at every byte that is not a continuation byte.
  auto starts_char = [&](size_t i) { return (static_cast<uint8_t>(text[i]) & 0xC0) != 0x80; };
  constexpr size_t kHalf = kQuotedChars / 2;
  size_t head = 0, chars = 0;  // head: the byte where character kHalf starts
  for (size_t i = 0; i < text.size(); ++i) {
    if (!starts_char(i)) continue;
    if (chars == kHalf) head = i;
    if (++chars > kQuotedChars) break;
  }
  if (chars <= kQuotedChars) return std::string(text);
  size_t tail = text.size();  // the byte where the last kHalf characters start
  for (size_t kept = 0; kept < kHalf && tail > head;)
    if (starts_char(--tail)) ++kept;
  std::string out(text.substr(0, head));
  out += kCutMark;
  out += text.substr(tail);
  return out;
}

}  // namespace bv
