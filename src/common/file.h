// The file system as every layer uses it: reading a whole regular file
// (source, configuration and ignore files alike) and making a path
// canonical.
#pragma once

#include <fcntl.h>

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <system_error>

namespace bv {

// Why a file could not be read whole.
struct ReadError {
  enum class Kind : uint8_t {
    System,      // open, fstat or read failed, or the entry is a directory
                 // (EISDIR); `error` is the errno value
    NotRegular,  // the opened entry is a fifo, device or socket
    TooLarge,    // the file holds more than the caller's limit
    // Opening a file below a directory, where no link is followed:
    Symlink,     // the file is a symbolic link
    LinkOnPath,  // a directory on the way to it is a symbolic link
  };
  Kind kind = Kind::System;
  int error = 0;      // System only
  uint64_t size = 0;  // TooLarge only: the size seen, greater than the limit

  // The system's description for System, "not a regular file" for
  // NotRegular, for TooLarge a sentence naming the size and the limit, and
  // for Symlink and LinkOnPath a sentence saying the file was not measured.
  std::string describe(uint64_t limit) const;
};

// Why a file found by walking a tree is not measured, whether the walk saw it
// so or the file changed kind by the time it was read.
inline constexpr const char* kSymlinkNotFollowed =
    "symlinks are not followed, so this file was not measured";
inline constexpr const char* kNotRegularFile = "not a regular file";
inline constexpr const char* kLinkOnPathNotFollowed =
    "a directory on the path to this file is now a symlink, which is not followed, so this file "
    "was not measured";

// A directory held open, closed by its destructor.
class OpenDir {
 public:
  explicit OpenDir(int fd) : fd_(fd) {}
  ~OpenDir();
  OpenDir(const OpenDir&) = delete;
  OpenDir& operator=(const OpenDir&) = delete;
  int fd() const { return fd_; }

 private:
  int fd_;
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

// As read_regular_file, for the file at `relative` (a relative path without
// `.` or `..` components) below the directory open as `dir_fd`, following no
// symbolic link on the way: a link in place of the file fails with Symlink,
// one in place of a directory on its path with LinkOnPath. Uses openat2 with
// RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS where the kernel has it, else opens
// the directories one by one.
std::expected<void, ReadError> read_regular_file_below(int dir_fd, const char* relative,
                                                       uint64_t limit, std::string& out);

// Whether read_regular_file_below tries openat2 first, as it does until the
// kernel refuses the call; tests turn it off to exercise the other way.
void set_openat2_allowed(bool allowed);

// A regular file opened to have its whole content replaced, never half
// written: the new content goes to a new file beside it, with its mode and
// owner, is flushed to disk, and is renamed over it.
class FileRewrite {
 public:
  // Opens and reads the file at `path`, following links (the file a link
  // names is the one rewritten, in its own directory), or, when `dir_fd` is
  // not -1, the file at `relative` below `dir_fd` with no link followed on
  // the way. Refuses, with a reason to show, a file that cannot be read, is
  // not a regular file, is larger than `limit`, has other hard links (which
  // a rename would part from its content) or has no write permission for
  // its owner (kept read-only on purpose).
  static std::expected<FileRewrite, std::string> open(const std::string& path, int dir_fd,
                                                      const char* relative, uint64_t limit);
  FileRewrite(FileRewrite&& other) noexcept;
  FileRewrite& operator=(FileRewrite&&) = delete;
  ~FileRewrite();

  // The content read when it was opened.
  const std::string& bytes() const { return bytes_; }

  // Puts `content` in place of the file, provided that the file is still
  // the one opened and still holds bytes(); otherwise, or when a step
  // fails, the file is left as it was and the reason returned.
  std::expected<void, std::string> replace(std::string_view content);

 private:
  FileRewrite() = default;
  int dir_ = -1;   // the file's directory, open
  int file_ = -1;  // the file, open for reading
  std::string name_;
  uint64_t dev_ = 0, ino_ = 0;
  uint32_t mode_ = 0, uid_ = 0, gid_ = 0;
  std::string bytes_;
};

// The canonical form of `path`: absolute, every symbolic link resolved, no
// `.` or `..` components; or the system's error.
std::expected<std::string, std::error_code> canonical_path(const std::string& path);

}  // namespace bv
