// UTF-8 decoding and validation: the one definition of well-formed UTF-8
// (no overlongs, surrogates or code points above U+10FFFF) that every part
// of the program uses. Each caller decides what an ill-formed byte becomes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace bv::utf8 {

// The sequence that starts at one offset of a text.
struct Sequence {
  // The code point, or U+FFFD when no well-formed sequence starts there.
  char32_t code_point;
  // Well-formed: the sequence's length in bytes (1 to 4). Ill-formed: the
  // length of the maximal subpart (1 to 3), the bytes that one U+FFFD
  // replaces under the Unicode standard's recommended practice: the lead
  // byte and the continuation bytes that could still have begun a
  // well-formed sequence, the whole of a sequence cut short by the end
  // included.
  uint32_t length;
  bool valid;
};

namespace detail {
Sequence decode_multibyte(const unsigned char* s, size_t n, size_t i);
}  // namespace detail

// Decodes the sequence at s[i]. Requires i < s.size().
inline Sequence decode(std::string_view s, size_t i) {
  const auto b = static_cast<unsigned char>(s[i]);
  if (b < 0x80) return {b, 1, true};
  return detail::decode_multibyte(reinterpret_cast<const unsigned char*>(s.data()), s.size(), i);
}

// Offset of the first byte of `text` that starts no well-formed sequence
// (the lead of an ill-formed or cut-short one, or a stray continuation
// byte), or text.size() when all of `text` is well-formed. Runs of ASCII are
// skipped many bytes at a time.
size_t first_invalid(std::string_view text);

// Whether all of `s` is well-formed UTF-8.
inline bool is_valid(std::string_view s) { return first_invalid(s) == s.size(); }

}  // namespace bv::utf8
