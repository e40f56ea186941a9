/*
 * Selects without walking: a regular file with a Python extension is selected alone, and a
 * directory or other non-regular path selects nothing; a missing path or a non-Python file is an
 * error.
 */
#include "walk/select.h"

#include <sys/stat.h>

namespace bv {

bool has_python_extension(std::string_view name) {
  size_t dot = name.rfind('.');
  // Exactly two characters must follow the last dot, and that dot may not be first: "..py" passes,
  // while ".py" and "a.pyi" fail; | 0x20 folds ASCII case.
  if (dot == std::string_view::npos || dot == 0 || name.size() - dot != 3) return false;
  return (name[dot + 1] | 0x20) == 'p' && (name[dot + 2] | 0x20) == 'y';
}

// Placeholder until directories are walked: a named file is selected alone,
// a directory selects nothing.
std::expected<PathSelection, RunError> select_files(const std::string& path, const ToolConfig&) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return std::unexpected(RunError::no_such_path(path));
  PathSelection sel;
  if (S_ISREG(st.st_mode)) {
    size_t slash = path.rfind('/');
    std::string_view name = slash == std::string::npos ? std::string_view(path)
                                                       : std::string_view(path).substr(slash + 1);
    if (!has_python_extension(name)) return std::unexpected(RunError::not_python(path));
    sel.files.push_back(path);
  }
  return sel;
}

}  // namespace bv
