#include "cli/output.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace bv {

namespace {

bool write_all(int fd, std::string_view text, int* error) {
  while (!text.empty()) {
    ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0) {
      if (errno == EINTR) continue;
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
  return std::unexpected(RunError::StdoutWrite{std::strerror(error), error == EPIPE});
}

void write_stderr(std::string_view text) {
  int error;
  write_all(STDERR_FILENO, text, &error);
}

}  // namespace bv
