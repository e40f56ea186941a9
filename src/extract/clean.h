// Removing the lines of a docstring that are not explanation (examples,
// code, parameter and return sections) before texts are compared.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace bv {

// Width of a line's leading White_Space: a tab moves to the next multiple of
// 8, a form feed resets to 0, any other White_Space character adds 1.
uint64_t indentation_width(std::string_view line);

// `text` without doctest prompts, fenced code blocks, Google- and
// NumPy-style argument, return and raise sections, and reST field-list
// entries for parameters, types and returns. Kept lines end in `\n`. The
// text is under 4 GiB, as every source is.
std::string clean_for_comparison(std::string_view text);
// The same into `out`, whose storage is reused. Returns whether every line
// was kept, when `out` differs from `text` only in its line breaks.
bool clean_for_comparison(std::string_view text, std::string& out);

}  // namespace bv
