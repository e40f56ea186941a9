// The words of a comparison text (words joined by single spaces), as every
// pass of the duplicate rule that reads words walks them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace bv {

// Bit k set when byte k of the 64 at `s` is a space; only the first `n`
// bytes are read, and those past them count as spaces.
uint64_t space_mask64(const char* s, size_t n);

// Calls f(word) for each word of `text`, in order. Spaces are found 64
// bytes at a time, and each word's ends by counting zero bits.
template <class F>
void for_each_word(std::string_view text, F&& f) {
  const size_t n = text.size();
  bool in_word = false;
  size_t start = 0;
  for (size_t base = 0; base < n; base += 64) {
    const uint64_t space = space_mask64(text.data() + base, n - base);
    uint64_t from = ~uint64_t(0);  // positions not yet looked at
    for (;;) {
      const uint64_t look = (in_word ? space : ~space) & from;
      if (look == 0) break;
      const unsigned k = unsigned(__builtin_ctzll(look));
      if (in_word)
        f(text.substr(start, base + k - start));
      else
        start = base + k;
      in_word = !in_word;
      from = ~uint64_t(1) << k;  // the positions after k
    }
  }
  if (in_word) f(text.substr(start));
}

}  // namespace bv
