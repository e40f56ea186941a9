// A depth-first directory walk that honours .gitignore-style ignore files,
// skips hidden entries and never follows symbolic links below its start.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "common/file.h"
#include "ignore/walker_git_config.h"

namespace bv::ignore {

// The type of an entry as the walk sees it: below the start, links are not
// followed, so a link to a directory is a Symlink.
enum class EntryKind : uint8_t { File, Directory, Symlink, Other };

struct WalkEntry {
  std::string_view path;  // the start as given, then the names below it
  std::string_view name;  // the last component; the whole start at depth 0
  EntryKind kind;
  size_t depth;  // 0 for the start
  // Below the start: the start directory, held open for as long as anyone
  // keeps this handle, and where in `path` the part below it begins. The
  // walk reached the entry as `path.substr(below)` relative to `start_dir`
  // without following a link, and so can a reader. Null and 0 for the start.
  std::shared_ptr<const OpenDir> start_dir = nullptr;
  size_t below = 0;
};

// A failure of the operating system tied to one path of the walk, such as a
// directory that cannot be opened or listed.
struct WalkError {
  std::string path;
  int error = 0;  // errno value
  std::string description() const;
};

struct WalkOptions {
  // Where the global excludes file is looked up.
  UserDirs user;
  // Names of non-directory entries below the start worth looking at; the
  // rest are dropped before any rule is consulted. Null keeps everything.
  bool (*wants_file)(std::string_view name) = nullptr;
  // Asked about every entry below the start that the ignore files and the
  // hidden rule keep; false drops the entry and, for a directory, everything
  // under it (the directory is never opened).
  std::function<bool(const WalkEntry&)> filter;
};

using EntryVisitor = std::function<void(const WalkEntry&)>;
using ErrorVisitor = std::function<void(const WalkError&)>;

// Walks from `start`: the start is visited first and never filtered; a start
// that is a directory, or a link to one, is walked recursively, a directory
// visited before its contents and each directory's entries in the order the
// file system lists them. Failures tied to a path go to `on_error` and the
// walk goes on; the walk stops early only when the process runs out of a
// resource (file descriptors, memory), which is the error returned.
std::expected<void, WalkError> walk(const std::string& start, const WalkOptions& options,
                                    const EntryVisitor& on_entry, const ErrorVisitor& on_error);

}  // namespace bv::ignore
