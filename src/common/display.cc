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

std::string control_escape(char32_t c) {
  static constexpr char kHex[] = "0123456789abcdef";
  switch (c) {
    case '\t': return "\\t";
    case '\n': return "\\n";
    case '\r': return "\\r";
  }
  if (c < 0x20 || c == 0x7F) return {'\\', 'x', kHex[c >> 4], kHex[c & 15]};
  if (c >= 0x80 && c <= 0x9F) return {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 15]};
  return {};
}

std::string escape_controls(std::string_view text) {
  // A C1 control is the two bytes C2 80..C2 9F in UTF-8.
  auto control_at = [&](size_t i) -> int {
    const auto b = static_cast<uint8_t>(text[i]);
    if (b < 0x20 || b == 0x7F) return b;
    if (b == 0xC2 && i + 1 < text.size()) {
      const auto next = static_cast<uint8_t>(text[i + 1]);
      if (next >= 0x80 && next <= 0x9F) return next;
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
    i += c >= 0x80 ? 2 : 1;
  }
  return out;
}

}  // namespace bv
