/*
 * Renders each run error kind as its message by visiting the RunError variant with Text, an
 * overload set with one call operator per kind. A ConfigError is visited a second time, over its
 * fault, and each fault kind has its own static config_text overload that receives the path
 * already escaped. Values from the user or the file system go through escape_controls, except a
 * TOML reader's text.
 */
#include "common/run_error.h"

#include <fmt/format.h>

#include "common/display.h"

namespace bv {
namespace {

// The texts of every run error. Values that come from the user or the file
// system are shown with their control characters escaped.
struct Text {
  std::string operator()(const RunError::Usage& e) const {
    return fmt::format("{}\n\nRun `brevander --help` for the full grammar.",
                       escape_controls(e.message));
  }
  std::string operator()(const ConfigError& e) const {
    const std::string path = escape_controls(e.path);
    // The path is escaped once here, so the config_text overloads use it as given.
    return std::visit(
        [&](const auto& fault) { return config_text(path, fault); }, e.fault);
  }
  std::string operator()(const RunError::NoSuchPath& e) const {
    return fmt::format("{}: no such file or directory", escape_controls(e.path));
  }
  std::string operator()(const RunError::NotPython& e) const {
    return fmt::format("{}: not a Python source file", escape_controls(e.path));
  }
  std::string operator()(const RunError::MixedSources& e) const {
    return fmt::format(
        "check paths {} ({}) and {} ({}) resolve to different configuration sources; select "
        "paths under one pyproject.toml or run separate checks",
        escape_controls(e.first), escape_controls(e.first_label), escape_controls(e.other),
        escape_controls(e.other_label));
  }
  std::string operator()(const RunError::Walk& e) const {
    return fmt::format("could not walk {}: {}", escape_controls(e.path), escape_controls(e.error));
  }
  std::string operator()(const RunError::StdoutWrite& e) const {
    return fmt::format("could not write to stdout: {}", escape_controls(e.error));
  }

  static std::string config_text(const std::string& path, const ConfigError::Read& f) {
    return fmt::format("could not read {}: {}", path, escape_controls(f.reason));
  }
  static std::string config_text(const std::string& path, const ConfigError::Parse& f) {
    // The reader's text is left unescaped so that its own line breaks show, as the multi-line
    // parse case in the tests expects.
    return fmt::format("could not parse {}: {}", path, f.reason);
  }
  static std::string config_text(const std::string& path, const ConfigError::UnknownKey& f) {
    return fmt::format(
        "unknown key `{}` in [tool.brevander] of {} (known keys: ignore, exclude, "
        "comment-max-volume, docstring-max-volume)",
        escape_controls(f.key), path);
  }
  static std::string config_text(const std::string& path, const ConfigError::BadValue& f) {
    return fmt::format("`{}` in [tool.brevander] of {}: {}", escape_controls(f.key), path,
                       escape_controls(f.reason));
  }
  static std::string config_text(const std::string& path, const ConfigError::UnknownRule& f) {
    return fmt::format(
        "`ignore` in [tool.brevander] of {} names `{}`, which is not a brevander rule "
        "(shipping rules: BVR001, BVR002, BVR003)",
        path, escape_controls(f.entry));
  }
};

}  // namespace

// std::visit picks the Text overload for the held kind, so a kind with no overload would fail to
// compile.
std::string RunError::text() const { return std::visit(Text{}, kind); }

bool RunError::is_broken_pipe() const {
  // get_if yields null for any other kind, so a Walk error whose text says Broken pipe does not
  // count.
  const auto* write = std::get_if<StdoutWrite>(&kind);
  return write != nullptr && write->broken_pipe;
}

}  // namespace bv
