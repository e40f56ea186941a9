// Small file-system helpers of the walker.
#pragma once

#include <string>

namespace bv::ignore {

// Reads the whole of `path` (relative to `dir_fd`, or AT_FDCWD) into `out`
// when it is a regular file, following links. Never blocks on a fifo and
// never opens a device for reading. False when there is nothing to read.
bool read_regular_file(int dir_fd, const char* path, std::string& out);

}  // namespace bv::ignore
