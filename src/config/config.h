// The run's settings and where they came from.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/types.h"
#include "config/config_error.h"

namespace bv {

// The largest pyproject.toml read, in bytes: far above any real file; a
// larger one is a read error naming its size.
inline constexpr uint64_t kMaxConfigBytes = uint64_t(16) << 20;

// Defaults (no pyproject.toml with a [tool.brevander] table) or the absolute
// path of the pyproject.toml whose table configures the run.
struct ConfigSource {
  std::optional<std::string> config_path;  // raw bytes; empty optional = Defaults
  bool is_defaults() const { return !config_path.has_value(); }
};

// The keys of [tool.brevander], in the order messages list them.
inline constexpr std::array<std::string_view, 4> kToolKeys = {
    "ignore", "exclude", "comment-max-volume", "docstring-max-volume"};

struct ToolConfig {
  std::vector<RuleCode> ignore;      // rule order, no duplicates
  std::vector<std::string> exclude;  // normalized globs, in the order written
  uint64_t comment_max_volume = 150;
  uint64_t docstring_max_volume = 200;
  ConfigSource source;

  bool ignores(RuleCode code) const;
};

// "defaults: no pyproject.toml", or the configuration path as displayed.
std::string source_label(const ConfigSource& source);
bool same_source(const ConfigSource& a, const ConfigSource& b);

// The nearest regular-file pyproject.toml at or above the canonical form of
// `check_path`, or nothing.
std::optional<std::string> find_config_file(const std::string& check_path);

std::expected<ToolConfig, ConfigError> load_config(const std::string& check_path);

// The one configuration of a run over `check_paths` (never empty).
std::expected<ToolConfig, ConfigError> resolve_run_config(
    const std::vector<std::string>& check_paths);

}  // namespace bv
