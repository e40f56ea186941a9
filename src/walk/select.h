// File selection: one command-line path to the Python files to measure.
#pragma once

#include <expected>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "common/python_name.h"
#include "common/selected_file.h"
#include "common/types.h"
#include "config/config.h"
#include "config/exclude.h"
#include "walk/select_error.h"

namespace bv {

struct PathSelection {
  std::vector<SelectedFile> files;    // raw bytes, shaped like the check path
  std::vector<std::string> excluded;  // raw bytes, removed by `exclude`
  std::vector<SkippedFile> skipped;
};

// A command-line path checked and ready to be walked: it exists, names a
// Python file if it names a file, and the exclude globs are built.
class PathToSelect {
 public:
  const std::string& check_path() const { return check_path_; }

 private:
  friend std::expected<PathToSelect, SelectError> check_path_to_select(const std::string&,
                                                                       const ToolConfig&);
  friend std::expected<PathSelection, SelectError> select_files(
      const PathToSelect&, const std::function<void(const SelectedFile& file)>&);
  PathToSelect(std::string check_path, std::string walk_root, ExcludeSet excludes)
      : check_path_(std::move(check_path)),
        walk_root_(std::move(walk_root)),
        excludes_(std::move(excludes)) {}
  std::string check_path_;
  std::string walk_root_;  // the check path, or its resolved form with excludes in use
  ExcludeSet excludes_;
};

// The checks made on a command-line path before it is walked; the errors
// they find, unlike the walk's, take no time to find.
std::expected<PathToSelect, SelectError> check_path_to_select(const std::string& check_path,
                                                              const ToolConfig& config);

// The selection of a checked path. `on_file`, when given, is told of each
// file as it joins `files`, while the walk goes on.
std::expected<PathSelection, SelectError> select_files(
    const PathToSelect& path, const std::function<void(const SelectedFile& file)>& on_file = {});

// The selection of one command-line path: both steps.
std::expected<PathSelection, SelectError> select_files(
    const std::string& check_path, const ToolConfig& config,
    const std::function<void(const SelectedFile& file)>& on_file = {});

}  // namespace bv
