// Loading a source file: one read into one buffer, and the name test.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace bv {

// Offsets into a source are 32-bit, so texts must be smaller than this.
inline constexpr uint64_t kMaxSourceBytes = uint64_t(1) << 32;

// Reads the whole content of the file at `path` (raw bytes) into `out`,
// whose storage is reused, or returns the reason it could not be read: the
// system's description of the failure, "not a regular file" when a fifo or
// other special file stands in its place (it is never waited on), or a note
// that the file is too large to measure.
std::expected<void, std::string> read_file(const std::string& path, std::string& out);

// Whether the last path component has the extension `py` in any ASCII case.
bool is_python_source_path(std::string_view path);

}  // namespace bv
