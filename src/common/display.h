// Rendering raw byte strings (paths, arguments) as UTF-8 text.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace bv {

// `bytes` with every maximal invalid UTF-8 subsequence replaced by U+FFFD,
// the same substitution policy as the Unicode standard's recommended practice.
std::string display_bytes(std::string_view bytes);

// How control character `c` is shown on a terminal line: \t, \n and \r,
// \x and two hex digits for the other C0 controls and DEL (ESC is \x1b),
// \u and four for the C1 controls (NEL is \u0085), so that a code point is
// never mistaken for a raw byte. The characters that change how a line reads
// without showing themselves (zero-width characters, direction marks,
// embeddings, overrides and isolates, the line and paragraph separators
// U+2028 and U+2029, the byte order mark U+FEFF) count as controls here and
// are shown as \u and four too, so that a name cannot display as another.
// Empty when `c` is no such character.
std::string control_escape(char32_t c);

// `text` (UTF-8) made safe to print on a terminal line: every character
// with a control_escape is written as that escape. Everything else, a backslash
// included, is kept as is, so a text without control characters comes back
// unchanged.
std::string escape_controls(std::string_view text);

// The most characters of a piece of input quoted whole in a message: a
// value, a glob or a line may be megabytes long, and one line of a message
// should stay readable.
inline constexpr size_t kQuotedChars = 200;
// Marks where a quoted piece was cut: "…", one column wide and unlike any
// dot of the input.
inline constexpr std::string_view kCutMark = "\xE2\x80\xA6";

// `text` (UTF-8) as quoted in a message: whole when it has at most
// kQuotedChars characters, otherwise its first and last kQuotedChars / 2
// characters with kCutMark between them, so that both where it starts and
// where it ends (where a glob or a list usually goes wrong) stay in sight.
// Cuts fall between characters; escaping is left to the caller.
std::string cut_quoted(std::string_view text);

}  // namespace bv
