#include "common/file.h"

#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <utility>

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
  void reset(int fd) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }

 private:
  int fd_;
};

// O_NONBLOCK keeps a fifo from holding the open; it changes nothing for
// the regular files that pass the type check on the descriptor.
constexpr int kReadFlags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;

std::unexpected<ReadError> system_error(int err) {
  return std::unexpected(ReadError{ReadError::Kind::System, err, 0});
}

std::unexpected<ReadError> too_large(uint64_t size) {
  return std::unexpected(ReadError{ReadError::Kind::TooLarge, 0, size});
}

std::unexpected<ReadError> failure(ReadError::Kind kind) {
  return std::unexpected(ReadError{kind, 0, 0});
}

// Reads the whole regular file open as `fd` into `out`.
std::expected<void, ReadError> read_open_file(const Fd& fd, uint64_t limit, std::string& out) {
  struct stat st{};
  if (::fstat(fd.get(), &st) != 0) return system_error(errno);
  // A directory fails as reading it would.
  if (S_ISDIR(st.st_mode)) return system_error(EISDIR);
  if (!S_ISREG(st.st_mode)) return failure(ReadError::Kind::NotRegular);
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

// Cleared once openat2 turns out to be missing or barred (an old kernel, a
// seccomp filter), so that it is not asked again.
std::atomic<bool> openat2_usable{true};

// Opens `relative` below `dir_fd` with openat2, no link followed; -1 with
// errno set on failure.
int open_beneath(int dir_fd, const char* relative) {
  open_how how{};
  how.flags = kReadFlags | O_NOFOLLOW;
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS;
  long fd = -1;
  // EAGAIN: the kernel could not rule out a race with a rename; it asks for
  // another try.
  for (int tries = 0; tries < 8; ++tries) {
    fd = ::syscall(SYS_openat2, dir_fd, relative, &how, sizeof how);
    if (fd >= 0 || (errno != EINTR && errno != EAGAIN)) break;
  }
  return static_cast<int>(fd);
}

// Opens `relative` below `dir_fd` a directory at a time, no link followed.
std::expected<void, ReadError> open_by_components(int dir_fd, std::string_view relative, Fd& file) {
  Fd dir(-1);
  int at = dir_fd;
  std::string name;
  for (;;) {
    const size_t slash = relative.find('/');
    name.assign(relative.substr(0, slash));
    if (slash == std::string_view::npos) {
      file.reset(::openat(at, name.c_str(), kReadFlags | O_NOFOLLOW));
      if (file.get() >= 0) return {};
      if (errno == ELOOP) return failure(ReadError::Kind::Symlink);
      return system_error(errno);
    }
    relative.remove_prefix(slash + 1);
    if (name.empty()) continue;
    const int next = ::openat(at, name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (next < 0) {
      const int error = errno;
      struct stat st{};
      if ((error == ELOOP || error == ENOTDIR) &&
          ::fstatat(at, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode))
        return failure(ReadError::Kind::LinkOnPath);
      return system_error(error);
    }
    dir.reset(next);
    at = next;
  }
}

}  // namespace

void set_openat2_allowed(bool allowed) { openat2_usable.store(allowed, std::memory_order_relaxed); }

OpenDir::~OpenDir() {
  if (fd_ >= 0) ::close(fd_);
}

std::string ReadError::describe(uint64_t limit) const {
  switch (kind) {
    case Kind::System: return std::generic_category().message(error);
    case Kind::NotRegular: return kNotRegularFile;
    case Kind::Symlink: return kSymlinkNotFollowed;
    case Kind::LinkOnPath: return kLinkOnPathNotFollowed;
    case Kind::TooLarge:
      return fmt::format("the file holds {} bytes or more, over the limit of {} bytes", size,
                         limit);
  }
  return {};
}

std::expected<void, ReadError> read_regular_file(int dir_fd, const char* path, uint64_t limit,
                                                 std::string& out) {
  out.clear();
  Fd fd(::openat(dir_fd, path, kReadFlags));
  if (fd.get() < 0) return system_error(errno);
  return read_open_file(fd, limit, out);
}

std::expected<void, ReadError> read_regular_file_below(int dir_fd, const char* relative,
                                                       uint64_t limit, std::string& out) {
  out.clear();
  Fd fd(-1);
  if (openat2_usable.load(std::memory_order_relaxed)) {
    fd.reset(open_beneath(dir_fd, relative));
    if (fd.get() < 0) {
      const int error = errno;
      if (error == ENOSYS || error == EPERM || error == E2BIG || error == EINVAL)
        openat2_usable.store(false, std::memory_order_relaxed);
      // A link on the way is told apart, and a path too long for one call
      // is taken a directory at a time.
      else if (error != ELOOP && error != ENAMETOOLONG)
        return system_error(error);
    }
  }
  if (fd.get() < 0)
    if (auto opened = open_by_components(dir_fd, relative, fd); !opened)
      return std::unexpected(opened.error());
  return read_open_file(fd, limit, out);
}

std::expected<std::string, std::error_code> canonical_path(const std::string& path) {
  char* resolved = ::realpath(path.c_str(), nullptr);
  if (resolved == nullptr) return std::unexpected(std::error_code(errno, std::system_category()));
  std::string out(resolved);
  std::free(resolved);
  return out;
}

}  // namespace bv

namespace bv {
namespace {

std::string errno_text(int error) { return std::generic_category().message(error); }

// Opens the directory at `relative` (no `.` or `..`) below `dir_fd`, a
// directory at a time, following no link; -1 with errno set on failure.
int open_dir_below(int dir_fd, std::string_view relative) {
  int at = ::fcntl(dir_fd, F_DUPFD_CLOEXEC, 0);
  if (at < 0) return -1;
  std::string name;
  while (!relative.empty()) {
    const size_t slash = relative.find('/');
    name.assign(relative.substr(0, slash));
    relative.remove_prefix(slash == std::string_view::npos ? relative.size() : slash + 1);
    if (name.empty()) continue;
    const int next = ::openat(at, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    const int error = errno;
    ::close(at);
    if (next < 0) {
      errno = error;
      return -1;
    }
    at = next;
  }
  return at;
}

bool write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data.remove_prefix(size_t(n));
  }
  return true;
}

// Whether the file open as `fd` holds exactly `bytes`, read from its start.
bool holds(int fd, std::string_view bytes) {
  std::string buf(64 << 10, '\0');
  uint64_t at = 0;
  for (;;) {
    const ssize_t n = ::pread(fd, buf.data(), buf.size(), off_t(at));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return at == bytes.size();
    if (at + uint64_t(n) > bytes.size() ||
        std::memcmp(buf.data(), bytes.data() + at, size_t(n)) != 0)
      return false;
    at += uint64_t(n);
  }
}

}  // namespace

std::expected<FileRewrite, std::string> FileRewrite::open(const std::string& path, int dir_fd,
                                                          const char* relative, uint64_t limit) {
  FileRewrite f;
  if (dir_fd < 0) {
    // A link is written through: the file rewritten is the one it names,
    // in that file's own directory.
    auto real = canonical_path(path);
    if (!real)
      return std::unexpected(fmt::format("could not read it again: {}", real.error().message()));
    const size_t slash = real->rfind('/');
    f.name_ = real->substr(slash + 1);
    f.dir_ = ::open(slash == 0 ? "/" : real->substr(0, slash).c_str(),
                    O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  } else {
    std::string_view rel(relative);
    const size_t slash = rel.rfind('/');
    f.name_ = std::string(slash == std::string_view::npos ? rel : rel.substr(slash + 1));
    f.dir_ = open_dir_below(
        dir_fd, slash == std::string_view::npos ? std::string_view() : rel.substr(0, slash));
  }
  if (f.dir_ < 0)
    return std::unexpected(fmt::format("could not read it again: {}", errno_text(errno)));
  f.file_ = ::openat(f.dir_, f.name_.c_str(), kReadFlags | O_NOFOLLOW);
  if (f.file_ < 0) {
    if (errno == ELOOP) return std::unexpected(std::string(kSymlinkNotFollowed));
    return std::unexpected(fmt::format("could not read it again: {}", errno_text(errno)));
  }
  struct stat st{};
  if (::fstat(f.file_, &st) != 0)
    return std::unexpected(fmt::format("could not read it again: {}", errno_text(errno)));
  if (!S_ISREG(st.st_mode)) return std::unexpected(std::string(kNotRegularFile));
  if (st.st_nlink > 1)
    return std::unexpected(
        std::string("it has other hard links, which a rewrite would part from it; not marked"));
  if ((st.st_mode & S_IWUSR) == 0)
    return std::unexpected(std::string("it is read-only; not marked"));
  f.dev_ = st.st_dev;
  f.ino_ = st.st_ino;
  f.mode_ = st.st_mode & 07777;
  f.uid_ = st.st_uid;
  f.gid_ = st.st_gid;
  Fd dup(::fcntl(f.file_, F_DUPFD_CLOEXEC, 0));
  if (dup.get() < 0)
    return std::unexpected(fmt::format("could not read it again: {}", errno_text(errno)));
  if (auto read = read_open_file(dup, limit, f.bytes_); !read)
    return std::unexpected(
        fmt::format("could not read it again: {}", read.error().describe(limit)));
  return f;
}

FileRewrite::FileRewrite(FileRewrite&& other) noexcept
    : dir_(std::exchange(other.dir_, -1)),
      file_(std::exchange(other.file_, -1)),
      name_(std::move(other.name_)),
      dev_(other.dev_),
      ino_(other.ino_),
      mode_(other.mode_),
      uid_(other.uid_),
      gid_(other.gid_),
      bytes_(std::move(other.bytes_)) {}

FileRewrite::~FileRewrite() {
  if (file_ >= 0) ::close(file_);
  if (dir_ >= 0) ::close(dir_);
}

std::expected<void, std::string> FileRewrite::replace(std::string_view content) {
  // The new file is made beside the old one, so that the rename stays in
  // one file system, under a name no other run of this process takes.
  static std::atomic<unsigned> serial{0};
  std::string temp;
  int fd = -1;
  for (int tries = 0; tries < 100 && fd < 0; ++tries) {
    temp = fmt::format(".brevander-mark.{}.{}.tmp", ::getpid(), serial++);
    fd = ::openat(dir_, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0)
    return std::unexpected(fmt::format("could not make the new file: {}", errno_text(errno)));
  Fd out(fd);
  const auto fail = [&](std::string reason) -> std::expected<void, std::string> {
    ::unlinkat(dir_, temp.c_str(), 0);
    return std::unexpected(std::move(reason));
  };
  if (!write_all(fd, content))
    return fail(fmt::format("could not write the new file: {}", errno_text(errno)));
  // The owner first: changing it may clear the set-user-ID bits, which the
  // mode then sets again.
  if (::fchown(fd, uid_, gid_) != 0)
    return fail(fmt::format("could not give the new file the file's owner: {}", errno_text(errno)));
  if (::fchmod(fd, mode_) != 0)
    return fail(fmt::format("could not give the new file the file's mode: {}", errno_text(errno)));
  if (::fsync(fd) != 0)
    return fail(fmt::format("could not write the new file: {}", errno_text(errno)));
  // Last look: the name still leads to the file read, which still holds
  // what was read.
  struct stat st{};
  if (::fstatat(dir_, name_.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
      uint64_t(st.st_dev) != dev_ || uint64_t(st.st_ino) != ino_ || !holds(file_, bytes_))
    return fail("it changed while it was being marked; not marked");
  if (::renameat(dir_, temp.c_str(), dir_, name_.c_str()) != 0)
    return fail(fmt::format("could not put the new file in place: {}", errno_text(errno)));
  // The rename itself is made durable with the directory.
  ::fsync(dir_);
  return {};
}

}  // namespace bv
