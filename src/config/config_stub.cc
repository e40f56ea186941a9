/*
 * Gives every check path the defaults. No file is looked for, load_config returns ToolConfig{} for
 * any path, and resolve_run_config loads only the first path, which must exist.
 */
#include "config/config.h"

#include "common/display.h"

namespace bv {

// Placeholder until configuration files are read: every path uses defaults.
bool ToolConfig::ignores(RuleCode code) const {
  for (RuleCode c : ignore)
    if (c == code) return true;
  return false;
}
std::string source_label(const ConfigSource& source) {
  // A source without a path is labelled as the defaults; any path is shown through display_bytes.
  return source.is_defaults() ? "defaults: no pyproject.toml" : display_bytes(*source.config_path);
}
bool same_source(const ConfigSource& a, const ConfigSource& b) {
  return a.config_path == b.config_path;
}
std::optional<std::string> find_config_file(const std::string&) { return std::nullopt; }
std::expected<ToolConfig, RunError> load_config(const std::string&) { return ToolConfig{}; }
std::expected<ToolConfig, RunError> resolve_run_config(const std::vector<std::string>& paths) {
  return load_config(paths.front());
}

}  // namespace bv
