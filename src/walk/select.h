// File selection: one command-line path to the Python files to measure.
#pragma once

#include <expected>
#include <functional>
#include <string>
#include <vector>

#include "common/python_name.h"
#include "common/selected_file.h"
#include "common/types.h"
#include "config/config.h"
#include "walk/select_error.h"

namespace bv {

struct PathSelection {
  std::vector<SelectedFile> files;    // raw bytes, shaped like the check path
  std::vector<std::string> excluded;  // raw bytes, removed by `exclude`
  std::vector<SkippedFile> skipped;
};

// The selection of one command-line path. `on_file`, when given, is told of
// each file as it joins `files`, while the walk goes on.
std::expected<PathSelection, SelectError> select_files(
    const std::string& check_path, const ToolConfig& config,
    const std::function<void(const SelectedFile& file)>& on_file = {});

}  // namespace bv
