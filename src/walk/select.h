// File selection: one command-line path to the Python files to measure.
#pragma once

#include <expected>
#include <string>
#include <vector>

#include "common/run_error.h"
#include "common/types.h"
#include "config/config.h"

namespace bv {

struct PathSelection {
  std::vector<std::string> files;     // raw bytes, shaped like the check path
  std::vector<std::string> excluded;  // raw bytes, removed by `exclude`
  std::vector<SkippedFile> skipped;
};

std::expected<PathSelection, RunError> select_files(const std::string& check_path,
                                                    const ToolConfig& config);

// A file name whose extension is `py` in any ASCII case.
bool has_python_extension(std::string_view file_name);

}  // namespace bv
