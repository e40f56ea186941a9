#include "common/file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <fmt/format.h>

namespace bv {
namespace {

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

std::unexpected<ReadError> system_error(int err) {
  return std::unexpected(ReadError{ReadError::Kind::System, err, 0});
}

std::unexpected<ReadError> too_large(uint64_t size) {
  return std::unexpected(ReadError{ReadError::Kind::TooLarge, 0, size});
}

}  // namespace

std::string ReadError::describe(uint64_t limit) const {
  switch (kind) {
    case Kind::System: return std::strerror(error);
    case Kind::NotRegular: return "not a regular file";
    case Kind::TooLarge:
      return fmt::format("the file holds {} bytes or more, over the limit of {} bytes", size, limit);
  }
  return {};
}

std::expected<void, ReadError> read_regular_file(int dir_fd, const char* path, uint64_t limit,
                                                 std::string& out) {
  out.clear();
  // O_NONBLOCK keeps a fifo from holding the open; it changes nothing for
  // the regular files that pass the check below.
  Fd fd(::openat(dir_fd, path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (fd.get() < 0) return system_error(errno);
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return system_error(errno);
  // A directory fails as reading it would.
  if (S_ISDIR(st.st_mode)) return system_error(EISDIR);
  if (!S_ISREG(st.st_mode)) return std::unexpected(ReadError{ReadError::Kind::NotRegular, 0, 0});
  if (uint64_t(st.st_size) > limit) return too_large(uint64_t(st.st_size));

  // The size is a hint only: the file may change while it is read. One byte
  // more than the size lets the first read see the end of the file, and one
  // byte more than the limit tells a file over it.
  const uint64_t most = limit + 1;
  uint64_t capacity = std::min<uint64_t>(uint64_t(st.st_size) + 1, most);
  int error = 0;
  while (true) {
    const size_t used = out.size();
    // Grows without zero-filling: only what read() wrote is kept.
    out.resize_and_overwrite(static_cast<size_t>(capacity), [&](char* buf, size_t cap) {
      size_t n = used;
      while (n < cap) {
        ssize_t got = ::read(fd.get(), buf + n, cap - n);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
          error = errno;
          break;
        }
        if (got == 0) break;
        n += static_cast<size_t>(got);
      }
      return n;
    });
    if (error != 0) return system_error(error);
    if (out.size() > limit) return too_large(out.size());
    if (out.size() < capacity) return {};
    capacity = std::min<uint64_t>(capacity * 2, most);
  }
}

std::expected<std::string, std::error_code> canonical_path(const std::string& path) {
  char* resolved = ::realpath(path.c_str(), nullptr);
  if (resolved == nullptr) return std::unexpected(std::error_code(errno, std::system_category()));
  std::string out(resolved);
  std::free(resolved);
  return out;
}

}  // namespace bv
