#include "ignore/walker_io.h"

#include <sys/stat.h>

#include <cerrno>

#include "common/file.h"

namespace bv::ignore {

std::expected<void, ReadError> read_rules_file(int dir_fd, const char* path, std::string& out) {
  // These files are found by name in trees anyone may have written, through
  // links, so the type is checked before the open as well as on the
  // descriptor: opening a device can act on it (rewind a tape, arm a
  // watchdog) even if nothing is read.
  struct stat st{};
  if (::fstatat(dir_fd, path, &st, 0) != 0)
    return std::unexpected(ReadError{ReadError::Kind::System, errno, 0});
  if (!S_ISREG(st.st_mode)) return std::unexpected(ReadError{ReadError::Kind::NotRegular, 0, 0});
  return read_regular_file(dir_fd, path, kMaxRulesFileBytes, out);
}

}  // namespace bv::ignore
