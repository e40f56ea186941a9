// How deeply a TOML text nests, measured on the text before the reader sees
// it: toml++ builds, walks and frees its tree recursively, and a document
// nested some thousands of levels deep overflows the stack.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "config/toml_error.h"

namespace bv {

// The deepest level a document may reach. The root table is level 0; each
// segment of a table header's key, each segment of a key in a key/value pair
// and each element of an array is one level below what holds it (so the
// reader's tree is at most twice as deep, when every header segment names an
// array of tables). Far above any real file, and below the reader's own
// limit on nested values, so one message covers every way of nesting too
// deep.
inline constexpr size_t kMaxTomlNesting = 128;

struct NestingFault {
  // Byte offset of the first character of the top-level statement (header
  // or key/value pair) that nests too deep; the text before it holds no such
  // place, so the reader may be given that much.
  size_t statement = 0;
  TextPosition begin, end;  // the key segment or value that goes one level too deep
  std::string message;
};

// The first place in `text` that nests deeper than `limit` levels, or
// nothing. Exact for text the reader accepts: strings of all four kinds and
// comments are skipped, so no valid document of at most `limit` levels is
// refused. Past a syntax error the answer is a guess: a caller should read
// the text before `statement` first and report a syntax error found there
// in preference.
std::optional<NestingFault> find_deep_nesting(std::string_view text,
                                              size_t limit = kMaxTomlNesting);

}  // namespace bv
