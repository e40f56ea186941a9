// The Unicode character data prose needs: White_Space, letters and numbers,
// the context-free full lowercase mapping, and UTF-8 stepping. ASCII is
// answered from tables in this header; other characters from the generated
// Unicode 17.0 tables.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace bv::unicode {

namespace detail {

enum : uint8_t { kSpace = 1, kAlnum = 2 };

constexpr std::array<uint8_t, 128> make_ascii_classes() {
  std::array<uint8_t, 128> t{};
  for (int c = '\t'; c <= '\r'; ++c) t[c] = kSpace;
  t[' '] = kSpace;
  for (int c = '0'; c <= '9'; ++c) t[c] = kAlnum;
  for (int c = 'a'; c <= 'z'; ++c) t[c] = kAlnum;
  for (int c = 'A'; c <= 'Z'; ++c) t[c] = kAlnum;
  return t;
}
inline constexpr std::array<uint8_t, 128> kAsciiClasses = make_ascii_classes();

bool is_white_space_slow(char32_t c);
bool is_alphanumeric_slow(char32_t c);

}  // namespace detail

// Longest UTF-8 form of one character's lowercase mapping (U+0130 gives 3).
inline constexpr size_t kMaxLowerBytes = 16;

// Unicode White_Space: U+0009..U+000D, U+0020, U+0085, U+00A0, U+1680,
// U+2000..U+200A, U+2028, U+2029, U+202F, U+205F, U+3000.
inline bool is_white_space(char32_t c) {
  if (c < 0x80) return detail::kAsciiClasses[c] & detail::kSpace;
  return detail::is_white_space_slow(c);
}

// Alphabetic, or general category Nd, Nl or No.
inline bool is_alphanumeric(char32_t c) {
  if (c < 0x80) return detail::kAsciiClasses[c] & detail::kAlnum;
  return detail::is_alphanumeric_slow(c);
}

inline bool is_ascii_white_space(unsigned char b) {
  return b < 0x80 && (detail::kAsciiClasses[b] & detail::kSpace);
}
inline bool is_ascii_alphanumeric(unsigned char b) {
  return b < 0x80 && (detail::kAsciiClasses[b] & detail::kAlnum);
}
inline char ascii_lower(char b) { return b >= 'A' && b <= 'Z' ? char(b + 32) : b; }

// Decodes the character at s[i] and moves i past it. A byte that does not
// start a well-formed sequence decodes as U+FFFD and is consumed alone.
// Requires i < s.size().
char32_t decode_slow(std::string_view s, size_t& i);
inline char32_t decode(std::string_view s, size_t& i) {
  unsigned char b = static_cast<unsigned char>(s[i]);
  if (b < 0x80) {
    ++i;
    return b;
  }
  return decode_slow(s, i);
}

// The character at s[i] and its length in bytes, for loops that keep their
// position in a register (the reference form above makes it addressable).
struct Decoded {
  char32_t c;
  uint32_t length;
};
inline Decoded decode_at(std::string_view s, size_t i) {
  size_t next = i;
  char32_t c = decode(s, next);
  return {c, static_cast<uint32_t>(next - i)};
}

// Start of the character that ends just before s[end] (end > 0).
inline size_t previous_start(std::string_view s, size_t end) {
  size_t i = end - 1;
  size_t floor = end >= 4 ? end - 4 : 0;
  while (i > floor && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) --i;
  return i;
}

// Writes the UTF-8 form of c to out (room for 4 bytes); returns its length.
size_t encode_utf8(char32_t c, char* out);

// Writes the full, context-free lowercase mapping of c as UTF-8 to out (room
// for kMaxLowerBytes); returns its length. Characters without a lowercase
// mapping are written unchanged. No final-sigma rule: U+03A3 gives U+03C3.
size_t write_lower(char32_t c, char* out);

// Number of characters (code points) in UTF-8 text.
size_t count_chars(std::string_view s);

}  // namespace bv::unicode
