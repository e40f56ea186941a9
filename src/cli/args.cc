/*
 * Parses process arguments into a Command or a usage error. The first argument picks the
 * subcommand; the version and rules flags accept nothing after them, and check validates every
 * argument as UTF-8 before reading any. Messages show arguments through display_bytes, so invalid
 * bytes appear replaced.
 */
#include "cli/args.h"

#include <optional>

#include <fmt/format.h>

#include "common/display.h"
#include "common/utf8.h"

namespace bv {

namespace {

// Wraps a message as a Usage run error, convertible into any of this file's expected results.
std::unexpected<RunError> usage(std::string message) {
  return std::unexpected<RunError>(RunError::Usage{std::move(message)});
}

std::unexpected<RunError> not_utf8(const std::string& arg) {
  return usage(fmt::format("argument is not valid UTF-8: {}", display_bytes(arg)));
}

// `--version`, `-V` and `--rules` take nothing after them; only the next
// argument is examined.
std::expected<Command, RunError> lone_flag(const std::vector<std::string>& args, Command command) {
  if (args.size() < 2) return command;
  // Only args[1] is examined: for "--version a b" the message names a, and b is never checked.
  if (!utf8::is_valid(args[1])) return not_utf8(args[1]);
  return usage(fmt::format("`{}` takes no other arguments; got `{}`", args[0], args[1]));
}

std::expected<Command, RunError> parse_check(const std::vector<std::string>& args) {
  // Validating first means a bad byte is reported even after an unknown option, as in "check
  // --bogus" followed by an invalid argument.
  for (size_t i = 1; i < args.size(); ++i)
    if (!utf8::is_valid(args[i])) return not_utf8(args[i]);

  CheckCommand check;
  std::optional<OutputFormat> format;
  for (size_t i = 1; i < args.size(); ++i) {
    const std::string& arg = args[i];
    std::string_view value;
    // Help returns at once, ignoring what follows, but an earlier unknown option or bad format has
    // already returned its error.
    if (arg == "-h" || arg == "--help") return HelpCommand{};
    if (arg == "--format") {
      // The next argument is taken as the value even when it starts with a dash, so "--format
      // --help" is an unknown format.
      if (i + 1 >= args.size()) return usage("`--format` needs a value");
      value = args[++i];
    } else if (arg.starts_with("--format=")) {
      // Nine is the length of "--format=".
      value = std::string_view(arg).substr(9);
    } else if (arg.starts_with("-")) {
      return usage(fmt::format("unknown option `{}`", arg));
    } else {
      check.paths.push_back(arg);
      continue;
    }
    OutputFormat f;
    if (value == "text") {
      f = OutputFormat::text;
    } else if (value == "json") {
      f = OutputFormat::json;
    } else {
      return usage(fmt::format("unknown format `{}`; expected `text` or `json`", value));
    }
    // The repeat is checked after the value, so a second, unknown value reports the unknown format
    // instead.
    if (format) return usage("`--format` was given more than once; it takes exactly one value");
    format = f;
  }
  if (check.paths.empty()) return usage("check needs a path");
  check.format = format.value_or(OutputFormat::text);
  return check;
}

}  // namespace

std::expected<Command, RunError> parse_args(const std::vector<std::string>& args) {
  if (args.empty()) return usage("expected a subcommand");
  const std::string& first = args[0];
  if (!utf8::is_valid(first)) return not_utf8(first);
  if (first == "-h" || first == "--help") return HelpCommand{};
  if (first == "-V" || first == "--version") return lone_flag(args, VersionCommand{});
  if (first == "--rules") return lone_flag(args, RulesCommand{});
  if (first == "check") return parse_check(args);
  return usage(fmt::format("unknown subcommand `{}`", first));
}

}  // namespace bv
