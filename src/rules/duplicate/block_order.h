// The order the duplicate rule uses for every choice it makes: path component
// by component, first line, last line, kind (docstring first), comparison
// text as bytes.
#pragma once

#include <compare>
#include <cstdint>
#include <string_view>
#include <vector>

#include "extract/prose.h"

namespace bv {

// Component-wise path order: empty components and any "." after the first
// are ignored, a leading separator is a root component, and root < "." <
// ".." < named components (as bytes); a prefix sorts first. So "pkg/mod.py"
// comes before "pkg.py" and "./b.py" before "a.py".
std::strong_ordering compare_paths(std::string_view a, std::string_view b);

// All five keys. Two blocks that compare equal are the same place.
std::strong_ordering compare_blocks(const ProseBlock& a, const ProseBlock& b);

// Dense ranks of `blocks` in block order: equal blocks share a rank, and
// comparing ranks compares the blocks. The blocks are sorted on the current
// executor's threads, with the same ranks whatever their number.
std::vector<uint32_t> block_order_ranks(const std::vector<const ProseBlock*>& blocks);

}  // namespace bv
