#include "cli/output.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace bv {

namespace {

// Writes all of `text` to `fd`. A descriptor set non-blocking (a pipe some
// process managers hand out) refuses a write while it is full: then this
// waits until it takes more, so that nothing is cut.
bool write_all(int fd, std::string_view text, int* error) {
  while (!text.empty()) {
    ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) {
        pollfd p{fd, POLLOUT, 0};
        if (::poll(&p, 1, -1) < 0 && errno != EINTR) {
          *error = errno;
          return false;
        }
        continue;  // a reader gone or an error shows in the next write
      }
      *error = errno;
      return false;
    }
    text.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

}  // namespace

std::expected<void, RunError> write_stdout(std::string_view text) {
  int error = 0;
  if (write_all(STDOUT_FILENO, text, &error)) return {};
  return std::unexpected(
      RunError::StdoutWrite{std::generic_category().message(error), error == EPIPE});
}

bool write_stderr(std::string_view text) {
  int error = 0;
  return write_all(STDERR_FILENO, text, &error) || error == EPIPE;
}

}  // namespace bv
