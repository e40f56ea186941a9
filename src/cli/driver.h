// The run driver: one command from arguments to exit code.
#pragma once

#include <string>
#include <vector>

namespace bv {

// Runs the command given by `args` (without the program name) and returns the
// process exit code: 0 clean, 1 findings or skipped files, 2 the run could
// not start or could not write its report.
int run(const std::vector<std::string>& args);

}  // namespace bv
