#include "cli/run_error.h"

#include <fmt/format.h>

#include "common/display.h"

namespace bv {
namespace {

// The texts of the command line's and the output's errors; every other kind
// renders its own.
struct Text {
  std::string operator()(const RunError::Usage& e) const {
    return fmt::format("{}\n\nRun `{} --help` for the full grammar.", escape_controls(e.message),
                       e.program);
  }
  std::string operator()(const RunError::StdoutWrite& e) const {
    return fmt::format("could not write to stdout: {}", escape_controls(e.error));
  }
  std::string operator()(const ConfigError& e) const { return e.text(); }
  std::string operator()(const SelectError& e) const { return e.text(); }
};

}  // namespace

std::string RunError::text() const { return std::visit(Text{}, kind); }

bool RunError::is_broken_pipe() const {
  const auto* write = std::get_if<StdoutWrite>(&kind);
  return write != nullptr && write->broken_pipe;
}

}  // namespace bv
