#include "extract/source.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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

std::expected<std::string, std::string> read_file(const std::string& path) {
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return system_error(errno);
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return system_error(errno);
  if (uint64_t(st.st_size) >= kMaxSourceBytes) return too_large();

  // The size is a hint only: the file may change while it is read, or be a
  // special file that reports no size.
  std::string data;
  size_t capacity = static_cast<size_t>(st.st_size) + 1;
  size_t used = 0;
  while (true) {
    if (used == capacity) capacity = capacity * 2;
    if (capacity > kMaxSourceBytes) capacity = kMaxSourceBytes;
    data.resize(capacity);
    ssize_t n = ::read(fd.get(), data.data() + used, capacity - used);
    if (n < 0) {
      if (errno == EINTR) continue;
      return system_error(errno);
    }
    if (n == 0) break;
    used += static_cast<size_t>(n);
    if (used >= kMaxSourceBytes) return too_large();
  }
  data.resize(used);
  return data;
}

bool is_python_source_path(std::string_view path) {
  size_t slash = path.rfind('/');
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  size_t dot = name.rfind('.');
  // No dot, or only a leading one (`.py`), means no extension; `..` is a
  // directory name, whose last dot is not leading but leaves "" anyway.
  if (dot == std::string_view::npos || dot == 0) return false;
  std::string_view ext = name.substr(dot + 1);
  return ext.size() == 2 && (ext[0] == 'p' || ext[0] == 'P') && (ext[1] == 'y' || ext[1] == 'Y');
}

}  // namespace bv
