// Loading a source file: one read into one buffer, and the name test.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "common/file.h"
#include "common/selected_file.h"

namespace bv {

// Offsets into a source are 32-bit, so texts must be smaller than this.
inline constexpr uint64_t kMaxSourceBytes = uint64_t(1) << 32;

// Reads the whole content of the source `file` (raw bytes) into `out`, whose
// storage is reused. A walked file is opened below its walk's start without
// following links. A fifo or other special file in its place
// is refused, never waited on; a file of kMaxSourceBytes or more is refused
// unread.
std::expected<void, ReadError> read_source(const SelectedFile& file, std::string& out);

// Why a source could not be read, as a skip reason shows it.
std::string describe_read_error(const ReadError& error);

// Whether the last path component has the extension `py` in any ASCII case.
bool is_python_source_path(std::string_view path);

}  // namespace bv
