// brevander-mark: writes the opt-out markers that silence every finding a
// check reports now, so that a project can adopt brevander and hold new
// prose to its budget from there on.
#pragma once

#include <expected>
#include <string>
#include <variant>
#include <vector>

#include "cli/run_error.h"

namespace bv {

struct MarkHelp {};
struct MarkVersion {};
struct MarkCommand {
  std::vector<std::string> paths;  // as typed (raw bytes), never empty
  bool dry_run = false;            // print the diff, write nothing
};
using MarkArgs = std::variant<MarkHelp, MarkVersion, MarkCommand>;

// `args` excludes the program name. Never prints.
std::expected<MarkArgs, RunError> parse_mark_args(const std::vector<std::string>& args);

// The help text of brevander-mark.
std::string mark_help_text();

// Runs brevander-mark with `args` (without the program name) and returns
// the exit code: 0 every finding silenced and nothing skipped, 1 something
// left, 2 the run could not start.
int run_mark(const std::vector<std::string>& args);

}  // namespace bv
