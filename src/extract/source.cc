#include "extract/source.h"

#include "common/python_name.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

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

std::unexpected<std::string> system_error(int err) {
  return std::unexpected<std::string>(std::strerror(err));
}

std::unexpected<std::string> too_large() {
  return std::unexpected<std::string>("the file is 4 GiB or larger, beyond what can be measured");
}

}  // namespace

std::expected<void, std::string> read_file(const std::string& path, std::string& out) {
  out.clear();
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return system_error(errno);
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return system_error(errno);
  if (uint64_t(st.st_size) >= kMaxSourceBytes) return too_large();

  // The size is a hint only: the file may change while it is read, or be a
  // special file that reports no size. One byte more than the size lets the
  // first read see the end of the file.
  size_t capacity = static_cast<size_t>(st.st_size) + 1;
  int error = 0;
  while (true) {
    const size_t used = out.size();
    // Grows without zero-filling: only what read() wrote is kept.
    out.resize_and_overwrite(capacity, [&](char* buf, size_t cap) {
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
    if (out.size() >= kMaxSourceBytes) return too_large();
    if (out.size() < capacity) return {};
    capacity = std::min<uint64_t>(uint64_t(capacity) * 2, kMaxSourceBytes);
  }
}

bool is_python_source_path(std::string_view path) {
  size_t slash = path.rfind('/');
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  return has_python_extension(name);
}

}  // namespace bv
