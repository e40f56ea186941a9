#include "ignore/walker.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <system_error>
#include <vector>

#include "common/file.h"
#include "ignore/walker_rules.h"

namespace bv::ignore {

std::string WalkError::description() const { return std::generic_category().message(error); }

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

// Bytes of listing asked of the file system at a time, through one buffer
// reused for every directory.
constexpr size_t kListingChunk = 32768;

// One directory being walked. Its whole listing is read before any of its
// entries is looked at; the entries not yet looked at wait in the walk's
// entry stack as [next, end), each a type byte, the name and a NUL.
struct Frame {
  int fd = -1;
  size_t begin = 0;     // where this directory's entries start in the stack
  size_t next = 0;      // the next entry to look at
  size_t end = 0;       // the end of its entries, the top of the stack
  size_t path_len = 0;  // length of this directory's path in each buffer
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
    for (const Frame& f : frames_)
      if (f.fd >= 0) ::close(f.fd);
  }

  std::expected<void, WalkError> run(const std::string& start);

 private:
  // Reads a directory open as `fd` whose path is in the buffers, and makes
  // it the innermost frame. False (with `fd` closed) when it cannot be read.
  bool enter(int fd);
  // Reads the listing of `fd` onto the entry stack. False, with errno set
  // and the stack as it was, when it cannot be read.
  bool list(int fd, IgnoreRules::Present& present);
  void leave();
  // Looks at one listed entry of the innermost directory. `name` lies in the
  // entry stack, which entering a directory may move.
  void visit(std::string_view name, unsigned char d_type);
  void fail(std::string_view path, int error);
  // Appends `name` to both buffers.
  void push_name(std::string_view name);
  void truncate(size_t path_len, size_t abs_len) {
    path_.resize(path_len);
    abs_.resize(abs_len);
  }
  Frame& top() { return frames_.back(); }

  const WalkOptions& options_;
  const EntryVisitor& on_entry_;
  const ErrorVisitor& on_error_;
  IgnoreRules rules_;
  // The entry's path as reported (from the start as given) and its absolute
  // form (from the resolved start), which the ignore files match against.
  std::string path_, abs_;
  std::vector<Frame> frames_;  // the directories being walked, the innermost last
  // The entry stack: the entries each directory being walked has still to
  // look at, the innermost directory's on top, so memory follows what is
  // left to walk rather than the depth.
  std::vector<char> entries_;
  std::vector<char> chunk_;                   // the buffer listings are read through
  size_t lowest_open_ = 0;                    // frames below this one have their descriptor closed
  std::shared_ptr<const OpenDir> start_dir_;  // the start, for the entries' readers
  size_t below_ = 0;                          // where names begin in path_
  std::optional<WalkError> fatal_;
};

std::expected<void, WalkError> Walk::run(const std::string& start) {
  struct stat st{};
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
  abs_ = canonical_path(start).value_or(start);
  rules_.load_outer(abs_, global_excludes_path(options_.user));

  // The start is opened following links; nothing below it is.
  int fd = ::open(start.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  int kept = -1;
  if (fd >= 0) {
    // A descriptor of its own for the handle given with every entry, which
    // may outlive the walk.
    kept = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (kept < 0) {
      const int error = errno;
      ::close(fd);
      fd = -1;
      errno = error;
    }
  }
  if (fd < 0) {
    fail(start, errno);
  } else {
    start_dir_ = std::make_shared<const OpenDir>(kept);
    below_ = path_.empty() || path_.back() != '/' ? path_.size() + 1 : path_.size();
  }
  if (fd >= 0 && enter(fd)) {
    while (!frames_.empty() && !fatal_) {
      Frame& f = top();
      if (f.next >= f.end) {
        leave();
        continue;
      }
      const char* record = entries_.data() + f.next;
      std::string_view name(record + 1);
      f.next += name.size() + 2;
      visit(name, static_cast<unsigned char>(record[0]));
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

bool Walk::list(int fd, IgnoreRules::Present& present) {
  const size_t bottom = entries_.size();
  if (chunk_.empty()) chunk_.resize(kListingChunk);
  for (;;) {
    ssize_t n = ::getdents64(fd, chunk_.data(), chunk_.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      int error = errno;
      entries_.resize(bottom);
      errno = error;
      return false;
    }
    if (n == 0) return true;
    for (size_t off = 0; off < static_cast<size_t>(n);) {
      const auto* d = reinterpret_cast<const struct dirent64*>(chunk_.data() + off);
      off += d->d_reclen;
      const char* name = d->d_name;
      if (name[0] == '.') {
        if (name[1] == '\0' || (name[1] == '.' && name[2] == '\0')) continue;
        if (std::strcmp(name, ".gitignore") == 0)
          present.gitignore = true;
        else if (std::strcmp(name, ".ignore") == 0)
          present.ignore = true;
        else if (std::strcmp(name, ".git") == 0)
          present.git = true;
      }
      size_t len = std::strlen(name);
      size_t at = entries_.size();
      entries_.resize(at + len + 2);
      entries_[at] = static_cast<char>(d->d_type);
      std::memcpy(entries_.data() + at + 1, name, len + 1);
    }
  }
}

bool Walk::enter(int fd) {
  if (!frames_.empty()) {
    // The entries the parent has looked at are dead. Dropping them when they
    // outweigh the rest moves no more bytes than it frees, and leaves a long
    // chain of directories holding nothing per level.
    Frame& parent = top();
    size_t dead = parent.next - parent.begin, live = parent.end - parent.next;
    if (dead > 0 && dead >= live) {
      std::memmove(entries_.data() + parent.begin, entries_.data() + parent.next, live);
      parent.next = parent.begin;
      parent.end = parent.begin + live;
      entries_.resize(parent.end);
    }
  }

  // The whole listing first: the descriptor is then only needed to open
  // what lies below, and the ignore files are known before any entry.
  Frame f;
  f.fd = fd;
  f.begin = f.next = entries_.size();
  f.path_len = path_.size();
  f.abs_len = abs_.size();
  f.rule_levels = rules_.levels();
  IgnoreRules::Present present;
  if (!list(fd, present)) {
    fail(path_, errno);
    ::close(fd);
    return false;
  }
  f.end = entries_.size();
  frames_.push_back(f);
  rules_.push(abs_, fd, present);

  // Keep the number of open descriptors bounded however deep the tree.
  if (frames_.size() - lowest_open_ > kMaxOpenDirs) {
    Frame& old = frames_[lowest_open_];
    struct stat st{};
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
  const Frame f = top();
  frames_.pop_back();
  entries_.resize(f.begin);
  rules_.pop_to(f.rule_levels);
  if (!frames_.empty()) {
    Frame& parent = top();
    truncate(parent.path_len, parent.abs_len);
    if (parent.fd < 0) {
      // The parent was closed to save descriptors: reopen it from here, and
      // make sure it is still the directory that was left.
      parent.fd = ::openat(f.fd, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      int error = errno;
      struct stat st{};
      if (parent.fd >= 0 &&
          (::fstat(parent.fd, &st) != 0 || st.st_dev != parent.dev || st.st_ino != parent.ino)) {
        ::close(parent.fd);
        parent.fd = -1;
        error = ENOENT;
      }
      lowest_open_ = frames_.size() - 1;
      if (parent.fd < 0) {
        parent.next = parent.end;  // the rest of it cannot be reached
        fail(path_, error);
      }
    }
  }
  ::close(f.fd);
}

void Walk::visit(std::string_view name, unsigned char d_type) {
  const char* c_name = name.data();  // ends in a NUL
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
      struct stat st{};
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
  WalkEntry entry{path_,      std::string_view(path_).substr(path_.size() - name.size()),
                  kind,       frames_.size(),
                  start_dir_, below_};
  if (keep && options_.filter) keep = options_.filter(entry);
  if (keep) {
    on_entry_(entry);
    if (is_dir) {
      int fd = ::openat(dir_fd, c_name, kDirFlags);
      if (fd < 0)
        fail(path_, errno);
      else if (enter(fd))
        return;  // the buffers now belong to the new frame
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
