#include "common/run_error.h"

#include <fmt/format.h>

#include "common/display.h"

namespace bv {

RunError RunError::usage(std::string message) {
  return RunError{Kind::Usage, {std::move(message)}};
}
RunError RunError::config_error(ConfigError error) {
  RunError e{Kind::Config, {}};
  e.config = std::move(error);
  return e;
}
RunError RunError::no_such_path(std::string path) {
  return RunError{Kind::NoSuchPath, {std::move(path)}};
}
RunError RunError::not_python(std::string path) {
  return RunError{Kind::NotPython, {std::move(path)}};
}
RunError RunError::mixed_sources(std::string first, std::string first_label, std::string other,
                                 std::string other_label) {
  return RunError{Kind::MixedSources,
                  {std::move(first), std::move(first_label), std::move(other),
                   std::move(other_label)}};
}
RunError RunError::walk(std::string path, std::string error) {
  return RunError{Kind::Walk, {std::move(path), std::move(error)}};
}
RunError RunError::stdout_write(std::string error, bool broken_pipe) {
  RunError e{Kind::StdoutWrite, {std::move(error)}};
  e.broken_pipe = broken_pipe;
  return e;
}

// Every field is shown on its line as text: control characters in paths,
// keys or arguments are escaped. A TOML reader's text keeps its own line
// breaks and escapes what it quotes itself.
static std::string config_text(ConfigError c) {
  c.path = escape_controls(c.path);
  c.key = escape_controls(c.key);
  c.entry = escape_controls(c.entry);
  if (c.kind != ConfigError::Kind::Parse) c.reason = escape_controls(c.reason);
  switch (c.kind) {
    case ConfigError::Kind::Read: return fmt::format("could not read {}: {}", c.path, c.reason);
    case ConfigError::Kind::Parse: return fmt::format("could not parse {}: {}", c.path, c.reason);
    case ConfigError::Kind::UnknownKey:
      return fmt::format(
          "unknown key `{}` in [tool.brevander] of {} (known keys: ignore, exclude, "
          "comment-max-volume, docstring-max-volume)",
          c.key, c.path);
    case ConfigError::Kind::BadValue:
      return fmt::format("`{}` in [tool.brevander] of {}: {}", c.key, c.path, c.reason);
    case ConfigError::Kind::UnknownRule:
      return fmt::format(
          "`ignore` in [tool.brevander] of {} names `{}`, which is not a brevander rule "
          "(shipping rules: BVR001, BVR002, BVR003)",
          c.path, c.entry);
  }
  return {};
}

std::string RunError::text() const {
  std::vector<std::string> args;
  for (const std::string& a : this->args) args.push_back(escape_controls(a));
  switch (kind) {
    case Kind::Usage:
      return fmt::format("{}\n\nRun `brevander --help` for the full grammar.", args[0]);
    case Kind::Config: return config_text(config);
    case Kind::NoSuchPath: return fmt::format("{}: no such file or directory", args[0]);
    case Kind::NotPython: return fmt::format("{}: not a Python source file", args[0]);
    case Kind::MixedSources:
      return fmt::format(
          "check paths {} ({}) and {} ({}) resolve to different configuration sources; select "
          "paths under one pyproject.toml or run separate checks",
          args[0], args[1], args[2], args[3]);
    case Kind::Walk: return fmt::format("could not walk {}: {}", args[0], args[1]);
    case Kind::StdoutWrite: return fmt::format("could not write to stdout: {}", args[0]);
  }
  return {};
}

}  // namespace bv
