// The command-line grammar: process arguments to one Command.
#pragma once

#include <expected>
#include <string>
#include <variant>
#include <vector>

#include "cli/run_error.h"

namespace bv {

enum class OutputFormat { text, json };

struct HelpCommand {};
struct VersionCommand {};
struct RulesCommand {};
struct CheckCommand {
  std::vector<std::string> paths;  // as typed (raw bytes), never empty
  OutputFormat format = OutputFormat::text;
};
using Command = std::variant<HelpCommand, VersionCommand, RulesCommand, CheckCommand>;

// `args` excludes the program name. Never prints.
std::expected<Command, RunError> parse_args(const std::vector<std::string>& args);

}  // namespace bv
