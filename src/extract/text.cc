/*
 * Trims White_Space from the start or end of UTF-8 text, testing ASCII bytes directly and decoding
 * each other character.
 */
#include "extract/text.h"

#include "unicode/chars.h"

namespace bv {

std::string_view trim_start_any(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    unsigned char first = static_cast<unsigned char>(s[i]);
    if (first < 0x80) {
      if (!unicode::is_ascii_white_space(first)) break;
      ++i;
      continue;
    }
    size_t next = i;
    if (!unicode::is_white_space(unicode::decode(s, next))) break;
    i = next;
  }
  return s.substr(i);
}

std::string_view trim_end_any(std::string_view s) {
  size_t end = s.size();
  while (end > 0) {
    unsigned char last = static_cast<unsigned char>(s[end - 1]);
    if (last < 0x80) {
      if (!unicode::is_ascii_white_space(last)) break;
      --end;
      continue;
    }
    // Trimming from the end steps back to where the last character begins and decodes it from
    // there.
    size_t start = unicode::previous_start(s, end);
    size_t i = start;
    char32_t c = unicode::decode(s, i);
    // If decoding does not land exactly on `end`, those bytes are not one whole character, and
    // trimming stops there.
    if (i != end || !unicode::is_white_space(c)) break;
    end = start;
  }
  return s.substr(0, end);
}

}  // namespace bv
