// The unified diff of a text and its marked form, made from the edits
// alone: they are the only changes, so no diff algorithm is needed.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "fix/marker_edits.h"

namespace bv {

// The diff of `before` and `before` with `edits` applied, in the unified
// form that `patch -p1` and `git apply` take: headers `--- a/PATH` and
// `+++ b/PATH`, three lines of context, hunks joined when their contexts
// meet, and the note for a last line without a line feed. Lines are split
// at line feeds only, as those tools split them, so in a file whose lines
// end in a lone carriage return the changed "line" is the whole run between
// two line feeds.
std::string unified_diff(std::string_view path, std::string_view before,
                         std::span<const LineEdit> edits);

}  // namespace bv
