/*
 * Finds and reads the pyproject.toml that configures a run. find_config_file walks up from the
 * canonical check path to the nearest regular pyproject.toml. load_config reads that file within a
 * byte limit and checks its UTF-8. It then refuses deep nesting, parses the text, rejects forms
 * beyond TOML 1.1 and hands the [tool.brevander] table to read_tool_table. resolve_run_config
 * loads every check path and requires all of them to share one source. A missing file, or one
 * without the table, yields ToolConfig{} with a defaults source.
 */
#include "config/config.h"

#include <sys/stat.h>

#include <cstdlib>

#include <fmt/format.h>

#include "common/display.h"
#include "common/file.h"
#include "common/utf8.h"
#include "config/toml.h"
#include "config/toml_error.h"
#include "config/toml_nesting.h"
#include "config/toml_strict.h"
#include "config/tool_table.h"
#include "config/value_kind.h"

namespace bv {

namespace {

// The directory above `dir` (an absolute path), or nothing at the root.
std::optional<std::string> parent_dir(const std::string& dir) {
  // Example: "/a/b" gives "/a", and "/a" gives "/" because the slash at offset 0 is kept. "/" ends
  // the upward walk with nothing.
  if (dir == "/") return std::nullopt;
  size_t slash = dir.rfind('/');
  if (slash == std::string::npos) return std::nullopt;
  return slash == 0 ? std::string("/") : dir.substr(0, slash);
}

// Every fault inside a file is wrapped with the file's path as display_bytes shows it.
ConfigError config_error(const std::string& config_path, ConfigError::Fault fault) {
  return ConfigError::InFile{display_bytes(config_path), std::move(fault)};
}

// Reports `key` as a BadValue naming the kind actually found, e.g. "expected a table, found
// string" for tool = 'x'.
ConfigError not_a_table(std::string key, const std::string& config_path, const toml::node& value) {
  return config_error(
      config_path, ConfigError::BadValue{std::move(key), fmt::format("expected a table, found {}",
                                                                     value_kind_name(value))});
}

TextPosition position(const toml::source_position& p) { return {p.line, p.column}; }

}  // namespace

bool ToolConfig::ignores(RuleCode code) const {
  for (RuleCode c : ignore)
    if (c == code) return true;
  return false;
}

std::string source_label(const ConfigSource& source) {
  return source.config_path ? display_bytes(*source.config_path) : "defaults: no pyproject.toml";
}

bool same_source(const ConfigSource& a, const ConfigSource& b) {
  // Both paths are built from canonical directories and the same file name,
  // so equal components mean equal bytes.
  return a.config_path == b.config_path;
}

std::optional<std::string> find_config_file(const std::string& check_path) {
  auto canonical = canonical_path(check_path);
  if (!canonical) return std::nullopt;
  struct stat st{};
  std::optional<std::string> dir = *canonical;
  // A file, or a path that stat cannot read, starts the search at its parent directory. A
  // directory starts with itself.
  if (::stat(canonical->c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) dir = parent_dir(*canonical);
  for (; dir; dir = parent_dir(*dir)) {
    // The root is special-cased so the candidate is "/pyproject.toml" and not "//pyproject.toml".
    // stat follows links, so a link to a regular file counts and keeps its own path. A directory
    // or a broken link of that name is passed over.
    std::string candidate = *dir == "/" ? "/pyproject.toml" : *dir + "/pyproject.toml";
    if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode)) return candidate;
  }
  return std::nullopt;
}

std::expected<ToolConfig, ConfigError> load_config(const std::string& check_path) {
  std::optional<std::string> config_path = find_config_file(check_path);
  if (!config_path) return ToolConfig{};

  std::string text;
  if (auto read = read_regular_file(*config_path, kMaxConfigBytes, text); !read)
    return std::unexpected(
        config_error(*config_path, ConfigError::Read{read.error().describe(kMaxConfigBytes)}));
  // Ill-formed UTF-8 is reported as a read error, before the TOML reader sees the text.
  if (!utf8::is_valid(text))
    return std::unexpected(
        config_error(*config_path, ConfigError::Read{"stream did not contain valid UTF-8"}));

  // Nesting too deep is refused before the reader builds it; a syntax error
  // in front of it is still the one reported.
  std::optional<NestingFault> deep = find_deep_nesting(text);
  std::string_view readable = text;
  // Only the text before the statement that nests too deep is parsed. If that prefix fails, its
  // syntax error wins; otherwise the nesting fault is reported against the full text.
  if (deep) readable = readable.substr(0, deep->statement);
  toml::parse_result parsed = toml::parse(readable);
  if (!parsed) {
    const toml::parse_error& error = parsed.error();
    std::string description = describe_toml_error(
        text, position(error.source().begin), position(error.source().end), error.description());
    return std::unexpected(config_error(*config_path, ConfigError::Parse{std::move(description)}));
  }
  if (deep)
    return std::unexpected(config_error(
        *config_path,
        ConfigError::Parse{describe_toml_error(text, deep->begin, deep->end, deep->message)}));
  const toml::table& root = parsed.table();
  if (auto fault = find_beyond_toml11(root, text)) {
    std::string description = describe_toml_error(text, position(fault->where.begin),
                                                  position(fault->where.end), fault->message);
    return std::unexpected(config_error(*config_path, ConfigError::Parse{std::move(description)}));
  }

  const toml::node* tool = root.get("tool");
  // A file without [tool] or [tool.brevander] gives defaults, so its source compares equal to
  // having no file at all.
  if (!tool) return ToolConfig{};
  const toml::table* tool_table = tool->as_table();
  if (!tool_table) return std::unexpected(not_a_table("tool", *config_path, *tool));

  const toml::node* ours = tool_table->get("brevander");
  if (!ours) return ToolConfig{};
  const toml::table* table = ours->as_table();
  if (!table) return std::unexpected(not_a_table("brevander", *config_path, *ours));
  return read_tool_table(*table, *config_path);
}

std::expected<ToolConfig, ConfigError> resolve_run_config(
    const std::vector<std::string>& check_paths) {
  auto first = load_config(check_paths.front());
  if (!first) return first;
  // Paths are loaded in order, and the first load error is returned as it is. Otherwise the first
  // path whose source differs from the first path's is reported, and later paths are not loaded.
  for (size_t i = 1; i < check_paths.size(); ++i) {
    auto other = load_config(check_paths[i]);
    if (!other) return other;
    if (!same_source(first->source, other->source))
      return std::unexpected(ConfigError::MixedSources{.first = check_paths.front(),
                                                       .first_label = source_label(first->source),
                                                       .other = check_paths[i],
                                                       .other_label = source_label(other->source)});
  }
  return first;
}

}  // namespace bv
