// The run driver: one command from arguments to exit code.
#pragma once

#include <string>
#include <vector>

namespace bv {

enum class RunOutcome { Clean, Findings, Incomplete, Failed };
int exit_code(RunOutcome outcome);

// Runs the command given by `args` (without the program name) and returns the
// process exit code.
int run(const std::vector<std::string>& args);

// The identity key of a path: canonical form, else the canonical parent joined
// with the last component, else the path as given.
std::string identity_key(const std::string& path);

}  // namespace bv
