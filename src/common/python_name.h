// Which file names are Python sources.
#pragma once

#include <string_view>

namespace bv {

// A file name whose extension is `py` in any ASCII case: a dot that is not the
// name's first character, followed by exactly two characters. So a.py and
// A.PY qualify; a.pyi, a.py.bak, .py and py do not.
inline bool has_python_extension(std::string_view name) {
  size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0 || name.size() - dot != 3) return false;
  return (name[dot + 1] | 0x20) == 'p' && (name[dot + 2] | 0x20) == 'y';
}

}  // namespace bv
