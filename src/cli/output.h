// Writing to the standard streams with failures told apart.
#pragma once

#include <expected>
#include <string_view>

#include "cli/run_error.h"

namespace bv {

// Writes all of `text` to standard output. A failure is a StdoutWrite error,
// marked as a broken pipe when the reader has gone away.
std::expected<void, RunError> write_stdout(std::string_view text);

// Writes all of `text` to standard error. False when that fails for any
// reason but a reader gone away (which ends a run quietly, as on standard
// output): a failing standard error has nowhere to report itself, so the
// caller can only let the exit code say so.
[[nodiscard]] bool write_stderr(std::string_view text);

}  // namespace bv
