// Grouping own-line comments into comment blocks.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "common/types.h"
#include "extract/line_index.h"
#include "python/comments.h"

namespace bv {

// Whether a comment on 1-based `line` is for a machine rather than a reader:
// a shebang on line 1, an encoding declaration on line 1 or 2, or a `noqa` or
// `type:` directive anywhere.
bool is_machine_directive(std::string_view comment, uint32_t line);

// Whether a comment's text declares an encoding (`coding:` or `coding=`
// and a name), which it does for Python only on line 1 or 2.
bool is_encoding_declaration(std::string_view comment);

// The comment block ranges of `text`, in source order, from its comment
// tokens. Trailing comments, machine directives and opt-out
// markers are left out; the rest join into one block when only White_Space
// and lone `\` continuations stand between them.
std::vector<TextRange> find_comment_blocks(std::string_view text,
                                           const python::CommentList& comments,
                                           const LineIndex& index);

}  // namespace bv
