// File selection: one command-line path to the Python files to measure.
#pragma once

#include <expected>
#include <string>
#include <vector>

#include "common/python_name.h"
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

}  // namespace bv
