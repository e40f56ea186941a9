// The layout of a TOML syntax error: where it is, the offending line with
// carets under the error's span, and the reader's own message.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace bv {

// A position as the TOML reader gives it: 1-based line, 1-based column in
// characters; line 0 means the reader gave no position.
struct TextPosition {
  size_t line = 0;
  size_t column = 0;
};

// The multi-line description of a syntax error in `text` spanning [begin,
// end) (end may equal begin), ending with a line break. The offending line
// and the message are shown safe for a terminal: control characters (C0,
// DEL, C1) and bytes outside UTF-8 as \n, \r, \t, \xNN or \u00NN; a line
// over 200 characters is cut around the error and a message over 500 at its
// end, each cut marked by U+2026. The carets stand under the shown line; the
// header keeps the real column.
std::string describe_toml_error(std::string_view text, TextPosition begin, TextPosition end,
                                std::string_view message);

}  // namespace bv
