/*
 * Reads source files within the 32-bit size limit, words their read errors, and tests a path's
 * last component for a Python extension.
 */
#include "extract/source.h"

#include "common/file.h"
#include "common/python_name.h"

namespace bv {

std::expected<void, ReadError> read_source(const SelectedFile& file, std::string& out) {
  // The largest size allowed is one byte under kMaxSourceBytes, so every offset into the text fits
  // 32 bits.
  return file.read(kMaxSourceBytes - 1, out);
}

std::string describe_read_error(const ReadError& error) {
  if (error.kind == ReadError::Kind::TooLarge)
    return "the file is 4 GiB or larger, beyond what can be measured";
  return error.describe(kMaxSourceBytes - 1);
}

bool is_python_source_path(std::string_view path) {
  size_t slash = path.rfind('/');
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  return has_python_extension(name);
}

}  // namespace bv
