// Turning one source range into a prose block.
#pragma once

#include <string_view>

#include "common/types.h"
#include "extract/prose.h"

namespace bv {

// The block of `range` in `text`, which spans lines `first_line` to
// `last_line`: its own copy of the text, its lines, and its normalised and
// comparison words; the marker is left empty. `path` is the path as
// displayed.
ProseBlock build_block(std::string_view path, ProseKind kind, std::string_view text,
                       TextRange range, uint32_t first_line, uint32_t last_line);

}  // namespace bv
