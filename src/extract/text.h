// Small helpers over UTF-8 text: trimming White_Space, and how much text
// scratch storage is kept for.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace bv {

// Texts up to this size reuse per-thread scratch storage from call to call,
// so that its pages stay warm. A larger text gets storage of its own for the
// one call: memory then follows the block being made and is given back when
// it is made, or when making it fails.
inline constexpr size_t kReusedScratchText = size_t(64) << 10;

// `s` without White_Space at its start, at its end, or at both ends.
std::string_view trim_start_any(std::string_view s);  // decodes every character
// The number of spaces that start `s`, eight at a time: indentation.
inline size_t leading_spaces(std::string_view s) {
  size_t i = 0;
  if constexpr (std::endian::native == std::endian::little) {
    for (; i + 8 <= s.size(); i += 8) {
      uint64_t w;
      std::memcpy(&w, s.data() + i, 8);
      if (const uint64_t other = w ^ 0x2020202020202020ULL)
        return i + size_t(std::countr_zero(other)) / 8;
    }
  }
  while (i < s.size() && s[i] == ' ') ++i;
  return i;
}

inline std::string_view trim_start(std::string_view s) {
  // Most text starts with a few spaces and then a printable ASCII byte,
  // which needs no decoding.
  size_t i = leading_spaces(s);
  while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
  if (i == s.size()) return s.substr(i);
  const unsigned char b = static_cast<unsigned char>(s[i]);
  if (b > ' ' && b < 0x80) return s.substr(i);
  return trim_start_any(s.substr(i));
}
std::string_view trim_end_any(std::string_view s);  // decodes every character
inline std::string_view trim_end(std::string_view s) {
  // A line of text mostly ends in a printable ASCII byte: nothing to trim.
  if (!s.empty()) {
    const unsigned char b = static_cast<unsigned char>(s.back());
    if (b > ' ' && b < 0x80) return s;
  }
  return trim_end_any(s);
}
inline std::string_view trim(std::string_view s) { return trim_end(trim_start(s)); }
inline bool is_blank(std::string_view s) { return trim_start(s).empty(); }

}  // namespace bv
