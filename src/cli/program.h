// What every command-line program of brevander does around its run: memory
// held back for reporting that memory ran out, signals that must not end the
// process, and the descriptor limit.
#pragma once

#include <string>
#include <vector>

namespace bv {

// Sets up the process, calls `run` with the arguments after the program
// name and returns its exit code, or 2 with "error: out of memory" when
// memory runs out outside the measuring of one file.
int program_main(int argc, char** argv, int (*run)(const std::vector<std::string>& args));

}  // namespace bv
