// Finding the docstrings of a parsed module.
#pragma once

#include <vector>

#include "common/types.h"
#include "python/parse.h"

namespace bv {

// The ranges of the module's docstring and of every class and function
// docstring at any depth: the module's first, then depth first in source
// order.
std::vector<TextRange> collect_docstring_ranges(const python::Module& module);

}  // namespace bv
