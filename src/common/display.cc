#include "common/display.h"

#include <cstdint>

#include "common/simd.h"

namespace bv {

namespace {

// Length of the valid UTF-8 sequence at s[i], or 0 if none starts there.
// When invalid, *skip is the length of the maximal subpart to replace.
size_t valid_sequence(std::string_view s, size_t i, size_t* skip) {
  auto b = [&](size_t k) { return static_cast<uint8_t>(s[k]); };
  uint8_t c = b(i);
  *skip = 1;
  if (c < 0x80) return 1;
  size_t need;
  uint8_t lo = 0x80, hi = 0xBF;
  if (c >= 0xC2 && c <= 0xDF) {
    need = 1;
  } else if (c >= 0xE0 && c <= 0xEF) {
    need = 2;
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    need = 3;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;
  } else {
    return 0;
  }
  for (size_t k = 1; k <= need; ++k) {
    if (i + k >= s.size()) return 0;
    uint8_t t = b(i + k);
    uint8_t l = k == 1 ? lo : 0x80, h = k == 1 ? hi : 0xBF;
    if (t < l || t > h) return 0;
    *skip = k + 1;
  }
  return need + 1;
}

// How many of the sixteen bytes at `p` come before the first non-ASCII one
// (16 when all are ASCII).
size_t ascii_prefix16(const char* p) {
#if BV_SSE2
  const unsigned high =
      unsigned(_mm_movemask_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))));
  return high == 0 ? 16 : size_t(__builtin_ctz(high));
#else
  size_t k = 0;
  while (k < 16 && static_cast<uint8_t>(p[k]) < 0x80) ++k;
  return k;
#endif
}

}  // namespace

bool is_valid_utf8(std::string_view bytes) {
  // Source files are nearly all ASCII: skip it 64 or 16 bytes at a time and
  // decode only the sequences that start with a non-ASCII byte.
  const char* const data = bytes.data();
  size_t i = 0, n = bytes.size();
  while (i < n) {
#if BV_SSE2
    if (i + 64 <= n) {
      const __m128i* p = reinterpret_cast<const __m128i*>(data + i);
      const __m128i any = _mm_or_si128(_mm_or_si128(_mm_loadu_si128(p), _mm_loadu_si128(p + 1)),
                                       _mm_or_si128(_mm_loadu_si128(p + 2), _mm_loadu_si128(p + 3)));
      if (_mm_movemask_epi8(any) == 0) {
        i += 64;
        continue;
      }
    }
#endif
    if (i + 16 <= n) {
      const size_t ascii = ascii_prefix16(data + i);
      i += ascii;
      if (ascii == 16) continue;
    } else if (static_cast<uint8_t>(data[i]) < 0x80) {
      ++i;
      continue;
    }
    size_t skip;
    size_t len = valid_sequence(bytes, i, &skip);
    if (len == 0) return false;
    i += len;
  }
  return true;
}

std::string display_bytes(std::string_view bytes) {
  if (is_valid_utf8(bytes)) return std::string(bytes);
  std::string out;
  out.reserve(bytes.size() + 8);
  size_t i = 0, n = bytes.size();
  while (i < n) {
    size_t skip;
    size_t len = valid_sequence(bytes, i, &skip);
    if (len) {
      out.append(bytes.substr(i, len));
      i += len;
    } else {
      out.append("\xEF\xBF\xBD");
      i += skip;
    }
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
