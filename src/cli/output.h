// Writing to the standard streams with failures told apart.
#pragma once

#include <expected>
#include <string_view>

#include "common/run_error.h"

namespace bv {

// Writes all of `text` to standard output. A failure is a StdoutWrite error,
// marked as a broken pipe when the reader has gone away.
std::expected<void, RunError> write_stdout(std::string_view text);

// Best effort: a failing standard error has nowhere to be reported.
void write_stderr(std::string_view text);

}  // namespace bv
