#include "walk/select.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "common/display.h"
#include "common/file.h"
#include "config/exclude.h"
#include "ignore/walker.h"

namespace bv {
namespace {

// The file name of a path as written; "." and ".." have none.
std::string_view file_name_of(std::string_view path) {
  size_t slash = path.rfind('/');
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  return name == "." || name == ".." ? std::string_view() : name;
}

// `dir` followed by `rest`, one "/" between them.
std::string join_path(std::string_view dir, std::string_view rest) {
  while (!rest.empty() && rest.front() == '/') rest.remove_prefix(1);
  std::string out(dir);
  if (rest.empty()) return out;
  if (out.empty() || out.back() != '/') out += '/';
  out += rest;
  return out;
}

// Turns walked paths (below `walk_root`) back into the shape of the check
// path as written.
class ReportPaths {
 public:
  ReportPaths(std::string_view check_path, std::string_view walk_root)
      : check_path_(check_path), walk_root_(walk_root) {}

  std::string operator()(std::string_view walked) const {
    if (walk_root_ == check_path_ || !walked.starts_with(walk_root_)) return std::string(walked);
    return join_path(check_path_, walked.substr(walk_root_.size()));
  }

 private:
  std::string_view check_path_, walk_root_;
};

}  // namespace

std::expected<PathToSelect, SelectError> check_path_to_select(const std::string& check_path,
                                                              const ToolConfig& config) {
  struct stat st{};
  if (::stat(check_path.c_str(), &st) != 0)
    return std::unexpected(SelectError::NoSuchPath{check_path});
  if (S_ISREG(st.st_mode) && !has_python_extension(file_name_of(check_path)))
    return std::unexpected(SelectError::NotPython{check_path});

  auto excludes = ExcludeSet::build(config);
  if (!excludes) return std::unexpected(std::move(excludes.error()));

  // The exclude globs match absolute paths under the configuration
  // directory, so with any in use the walk starts from the resolved path.
  std::string walk_root = check_path;
  if (!excludes->is_empty()) {
    auto resolved = canonical_path(check_path);
    if (!resolved)
      return std::unexpected(SelectError::Walk{check_path, resolved.error().message()});
    walk_root = std::move(*resolved);
  }
  return PathToSelect(check_path, std::move(walk_root), std::move(*excludes));
}

std::expected<PathSelection, SelectError> select_files(
    const PathToSelect& path, const std::function<void(const SelectedFile& file)>& on_file) {
  const std::string& check_path = path.check_path_;
  const std::string& walk_root = path.walk_root_;
  const ExcludeSet* excludes = &path.excludes_;
  ReportPaths report_path(check_path, walk_root);

  PathSelection sel;
  ignore::WalkOptions options;
  options.user = ignore::UserDirs::from_environment();
  // Only directories and py-named entries can end up in the selection.
  options.wants_file = has_python_extension;
  if (!excludes->is_empty()) {
    options.filter = [&](const ignore::WalkEntry& e) {
      bool is_dir = e.kind == ignore::EntryKind::Directory;
      if (!excludes->matches(e.path, is_dir)) return true;
      if (is_dir || has_python_extension(e.name)) sel.excluded.push_back(report_path(e.path));
      return false;
    };
  }

  auto on_entry = [&](const ignore::WalkEntry& e) {
    // The start is judged by the name it was given, not the resolved one.
    std::string_view name = e.depth == 0 ? file_name_of(check_path) : e.name;
    if (!has_python_extension(name)) return;
    switch (e.kind) {
      case ignore::EntryKind::File:
        if (e.start_dir) {
          // Opened below the walk's start, as the walk reached it; the
          // reshaped path ends with the same part below the start.
          std::string shown = report_path(e.path);
          const size_t below = shown.size() - (e.path.size() - e.below);
          sel.files.emplace_back(std::move(shown), e.start_dir, below);
        } else {
          sel.files.emplace_back(report_path(e.path));
        }
        if (on_file) on_file(sel.files.back());
        break;
      case ignore::EntryKind::Directory: break;
      case ignore::EntryKind::Symlink:
        sel.skipped.push_back({display_bytes(report_path(e.path)), kSymlinkNotFollowed});
        break;
      case ignore::EntryKind::Other:
        sel.skipped.push_back({display_bytes(report_path(e.path)), kNotRegularFile});
        break;
    }
  };
  auto on_error = [&](const ignore::WalkError& err) {
    sel.skipped.push_back({display_bytes(report_path(err.path)), err.description()});
  };

  auto walked = ignore::walk(walk_root, options, on_entry, on_error);
  if (!walked) return std::unexpected(SelectError::Walk{check_path, walked.error().description()});
  return sel;
}

std::expected<PathSelection, SelectError> select_files(
    const std::string& check_path, const ToolConfig& config,
    const std::function<void(const SelectedFile& file)>& on_file) {
  auto path = check_path_to_select(check_path, config);
  if (!path) return std::unexpected(std::move(path.error()));
  return select_files(*path, on_file);
}

}  // namespace bv
