#include "ignore/walker.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

#include "ignore/walker_rules.h"

namespace bv::ignore {

std::string WalkError::description() const { return std::strerror(error); }

namespace {

// Directories kept open at once; deeper ones close the shallowest open
// directory and reopen it through ".." on the way back up.
constexpr size_t kMaxOpenDirs = 128;

constexpr int kDirFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// Errors that say the process, not the path, is in trouble.
bool is_resource_error(int error) { return error == EMFILE || error == ENFILE || error == ENOMEM; }

bool is_hidden(std::string_view name) { return !name.empty() && name[0] == '.'; }

// The last component of a path as written, trailing slashes ignored.
std::string_view last_component(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  size_t slash = path.rfind('/');
  return slash == std::string_view::npos || path.size() == 1 ? path : path.substr(slash + 1);
}

EntryKind kind_of_mode(mode_t mode) {
  if (S_ISDIR(mode)) return EntryKind::Directory;
  if (S_ISREG(mode)) return EntryKind::File;
  if (S_ISLNK(mode)) return EntryKind::Symlink;
  return EntryKind::Other;
}

// One directory being walked: its whole listing, read before any of its
// entries is looked at, and where the walk is in it.
struct Frame {
  int fd = -1;
  std::vector<char> listing;  // raw dirent64 records
  size_t used = 0;            // bytes of `listing` holding records
  size_t next = 0;            // offset of the next record to look at
  size_t path_len = 0;        // length of this directory's path in each buffer
  size_t abs_len = 0;
  size_t rule_levels = 0;  // rule levels in force above this directory
  dev_t dev = 0;           // identity, recorded when the descriptor is closed early
  ino_t ino = 0;
};

class Walk {
 public:
  Walk(const WalkOptions& options, const EntryVisitor& on_entry, const ErrorVisitor& on_error)
      : options_(options), on_entry_(on_entry), on_error_(on_error) {}

  ~Walk() {
    for (size_t i = 0; i < depth_; ++i)
      if (frames_[i].fd >= 0) ::close(frames_[i].fd);
  }

  std::expected<void, WalkError> run(const std::string& start);

 private:
  // Reads a directory open as `fd` whose path is in the buffers, and makes
  // it the innermost frame. False (with `fd` closed) when it cannot be read.
  bool enter(int fd);
  void leave();
  // Looks at one listed entry of the innermost directory.
  void visit(const char* name, unsigned char d_type);
  void fail(std::string_view path, int error);
  // Appends `name` to both buffers.
  void push_name(std::string_view name);
  void truncate(size_t path_len, size_t abs_len) {
    path_.resize(path_len);
    abs_.resize(abs_len);
  }
  Frame& top() { return frames_[depth_ - 1]; }

  const WalkOptions& options_;
  const EntryVisitor& on_entry_;
  const ErrorVisitor& on_error_;
  IgnoreRules rules_;
  // The entry's path as reported (from the start as given) and its absolute
  // form (from the resolved start), which the ignore files match against.
  std::string path_, abs_;
  std::vector<Frame> frames_;  // frames_[0, depth_) are live; the rest keep their buffers
  size_t depth_ = 0;
  size_t lowest_open_ = 0;  // frames below this one have their descriptor closed
  std::optional<WalkError> fatal_;
};

std::expected<void, WalkError> Walk::run(const std::string& start) {
  struct stat st;
  if (::stat(start.c_str(), &st) != 0) {
    int error = errno;
    if (is_resource_error(error)) return std::unexpected(WalkError{start, error});
    fail(start, error);
    return {};
  }
  EntryKind kind = kind_of_mode(st.st_mode);
  on_entry_(WalkEntry{start, last_component(start), kind, 0});
  if (kind != EntryKind::Directory) return {};

  path_ = start;
  if (char* resolved = ::realpath(start.c_str(), nullptr)) {
    abs_ = resolved;
    std::free(resolved);
  } else {
    abs_ = start;
  }
  rules_.load_outer(abs_, global_excludes_path(options_.user));

  // The start is opened following links; nothing below it is.
  int fd = ::open(start.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    fail(start, errno);
  } else if (enter(fd)) {
    while (depth_ > 0 && !fatal_) {
      Frame& f = top();
      if (f.next >= f.used) {
        leave();
        continue;
      }
      const auto* d = reinterpret_cast<const struct dirent64*>(f.listing.data() + f.next);
      f.next += d->d_reclen;
      visit(d->d_name, d->d_type);
    }
  }
  if (fatal_) return std::unexpected(std::move(*fatal_));
  return {};
}

void Walk::fail(std::string_view path, int error) {
  if (is_resource_error(error)) {
    if (!fatal_) fatal_ = WalkError{std::string(path), error};
    return;
  }
  on_error_(WalkError{std::string(path), error});
}

void Walk::push_name(std::string_view name) {
  if (path_.empty() || path_.back() != '/') path_ += '/';
  path_ += name;
  if (abs_.empty() || abs_.back() != '/') abs_ += '/';
  abs_ += name;
}

bool Walk::enter(int fd) {
  if (depth_ == frames_.size()) frames_.emplace_back();
  Frame& f = frames_[depth_];
  f.fd = fd;
  f.used = f.next = 0;
  f.path_len = path_.size();
  f.abs_len = abs_.size();
  f.rule_levels = rules_.levels();
  if (f.listing.size() < 32768) f.listing.resize(32768);

  // The whole listing first: the descriptor is then only needed to open
  // what lies below, and the ignore files are known before any entry.
  for (;;) {
    if (f.listing.size() - f.used < 4096) f.listing.resize(f.listing.size() * 2);
    ssize_t n = ::getdents64(fd, f.listing.data() + f.used, f.listing.size() - f.used);
    if (n < 0) {
      if (errno == EINTR) continue;
      fail(path_, errno);
      ::close(fd);
      f.fd = -1;
      return false;
    }
    if (n == 0) break;
    f.used += static_cast<size_t>(n);
  }
  ++depth_;

  IgnoreRules::Present present;
  for (size_t off = 0; off < f.used;) {
    const auto* d = reinterpret_cast<const struct dirent64*>(f.listing.data() + off);
    off += d->d_reclen;
    const char* name = d->d_name;
    if (name[0] != '.') continue;
    if (std::strcmp(name, ".gitignore") == 0) present.gitignore = true;
    else if (std::strcmp(name, ".ignore") == 0) present.ignore = true;
    else if (std::strcmp(name, ".git") == 0) present.git = true;
  }
  rules_.push(abs_, fd, present);

  // Keep the number of open descriptors bounded however deep the tree.
  if (depth_ - lowest_open_ > kMaxOpenDirs) {
    Frame& old = frames_[lowest_open_];
    struct stat st;
    if (::fstat(old.fd, &st) == 0) {
      old.dev = st.st_dev;
      old.ino = st.st_ino;
    }
    ::close(old.fd);
    old.fd = -1;
    ++lowest_open_;
  }
  return true;
}

void Walk::leave() {
  Frame& f = top();
  --depth_;
  rules_.pop_to(f.rule_levels);
  if (depth_ > 0) {
    Frame& parent = frames_[depth_ - 1];
    truncate(parent.path_len, parent.abs_len);
    if (parent.fd < 0) {
      // The parent was closed to save descriptors: reopen it from here, and
      // make sure it is still the directory that was left.
      parent.fd = ::openat(f.fd, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      int error = errno;
      struct stat st;
      if (parent.fd >= 0 && (::fstat(parent.fd, &st) != 0 || st.st_dev != parent.dev ||
                             st.st_ino != parent.ino)) {
        ::close(parent.fd);
        parent.fd = -1;
        error = ENOENT;
      }
      lowest_open_ = depth_ - 1;
      if (parent.fd < 0) {
        parent.next = parent.used;  // the rest of it cannot be reached
        fail(path_, error);
      }
    }
  }
  ::close(f.fd);
  f.fd = -1;
}

void Walk::visit(const char* c_name, unsigned char d_type) {
  std::string_view name(c_name);
  if (name == "." || name == "..") return;
  // Copies: entering a directory below may move the frames.
  const int dir_fd = top().fd;
  const size_t dir_path_len = top().path_len, dir_abs_len = top().abs_len;

  EntryKind kind;
  switch (d_type) {
    case DT_DIR: kind = EntryKind::Directory; break;
    case DT_REG: kind = EntryKind::File; break;
    case DT_LNK: kind = EntryKind::Symlink; break;
    case DT_UNKNOWN: {
      // Some file systems do not say; only then is the entry looked at.
      struct stat st;
      if (::fstatat(dir_fd, c_name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
        int error = errno;
        if (error == ENOENT) return;  // gone since the listing
        push_name(name);
        fail(path_, error);
        truncate(dir_path_len, dir_abs_len);
        return;
      }
      kind = kind_of_mode(st.st_mode);
      break;
    }
    default: kind = EntryKind::Other; break;
  }
  bool is_dir = kind == EntryKind::Directory;
  if (!is_dir && options_.wants_file && !options_.wants_file(name)) return;

  push_name(name);
  Match verdict = rules_.matched(abs_, is_dir);
  bool keep = verdict == Match::Whitelist || (verdict == Match::None && !is_hidden(name));
  WalkEntry entry{path_, std::string_view(path_).substr(path_.size() - name.size()), kind,
                  depth_};
  if (keep && options_.filter) keep = options_.filter(entry);
  if (keep) {
    on_entry_(entry);
    if (is_dir) {
      int fd = ::openat(dir_fd, c_name, kDirFlags);
      if (fd < 0) fail(path_, errno);
      else if (enter(fd)) return;  // the buffers now belong to the new frame
    }
  }
  truncate(dir_path_len, dir_abs_len);
}

}  // namespace

std::expected<void, WalkError> walk(const std::string& start, const WalkOptions& options,
                                    const EntryVisitor& on_entry, const ErrorVisitor& on_error) {
  Walk w(options, on_entry, on_error);
  return w.run(start);
}

}  // namespace bv::ignore
