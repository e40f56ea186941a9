// The file system as every layer uses it: reading a whole regular file
// (source, configuration and ignore files alike) and making a path
// canonical.
#pragma once

#include <fcntl.h>

#include <cstdint>
#include <expected>
#include <string>
#include <system_error>

namespace bv {

// Why a file could not be read whole.
struct ReadError {
  enum class Kind : uint8_t {
    System,      // open, fstat or read failed, or the entry is a directory
                 // (EISDIR); `error` is the errno value
    NotRegular,  // the opened entry is a fifo, device or socket
    TooLarge,    // the file holds more than the caller's limit
  };
  Kind kind = Kind::System;
  int error = 0;      // System only
  uint64_t size = 0;  // TooLarge only: the size seen, greater than the limit

  // The system's description for System, "not a regular file" for
  // NotRegular, and for TooLarge a sentence naming the size and the limit.
  std::string describe(uint64_t limit) const;
};

// Reads the whole file at `path` (relative to `dir_fd` unless absolute) into
// `out`, whose storage is reused; `out` holds the raw bytes on success and
// is unspecified on failure.
//
// The file is opened without blocking and its type is checked on the open
// descriptor, so a fifo, device or socket put in its place is refused and
// never waited on. Reads retry on EINTR and accept short reads. A file with
// more than `limit` bytes is refused without reading more than `limit` + 1
// of them, also when it grows while it is read.
std::expected<void, ReadError> read_regular_file(int dir_fd, const char* path, uint64_t limit,
                                                 std::string& out);

inline std::expected<void, ReadError> read_regular_file(const std::string& path, uint64_t limit,
                                                        std::string& out) {
  return read_regular_file(AT_FDCWD, path.c_str(), limit, out);
}

// The canonical form of `path`: absolute, every symbolic link resolved, no
// `.` or `..` components; or the system's error.
std::expected<std::string, std::error_code> canonical_path(const std::string& path);

}  // namespace bv
