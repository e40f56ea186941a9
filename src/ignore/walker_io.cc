#include "ignore/walker_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace bv::ignore {

bool read_regular_file(int dir_fd, const char* path, std::string& out) {
  out.clear();
  // The type is checked before the open, so a device is never opened, and
  // again on the descriptor; O_NONBLOCK keeps a fifo swapped in between the
  // two from holding the open.
  struct stat st;
  if (::fstatat(dir_fd, path, &st, 0) != 0 || !S_ISREG(st.st_mode)) return false;
  int fd = ::openat(dir_fd, path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return false;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return false;
  }
  out.resize(static_cast<size_t>(st.st_size));
  size_t got = 0;
  for (;;) {
    if (got == out.size()) out.resize(out.size() + 4096);
    ssize_t n = ::read(fd, out.data() + got, out.size() - got);
    if (n < 0) {
      if (errno == EINTR) continue;
      ::close(fd);
      out.clear();
      return false;
    }
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  out.resize(got);
  ::close(fd);
  return true;
}

}  // namespace bv::ignore
