/*
 * Turns the [tool.brevander] table of a configuration file into a ToolConfig, refusing a value of
 * the wrong kind, an unknown key or rule code, and any glob that does not normalize or compile.
 * read_tool_table hands each key to a reader for its value. Each reader returns at its first
 * fault, wrapped with the config file's path, so the first faulty key in iteration order decides
 * the error. Keys that are absent keep ToolConfig's defaults.
 */
#include "config/tool_table.h"

#include <algorithm>
#include <utility>

#include <fmt/format.h>

#include "common/display.h"
#include "config/exclude.h"
#include "config/value_kind.h"

namespace bv {

namespace {

// Wraps a reason for one key in the error shape shared by every value fault; the path passes
// through display_bytes before it is stored.
ConfigError bad_value(std::string_view key, const std::string& config_path, std::string reason) {
  return ConfigError::InFile{display_bytes(config_path),
                             ConfigError::BadValue{std::string(key), std::move(reason)}};
}

std::expected<std::vector<std::string>, ConfigError> read_exclude(const toml::node& value,
                                                                  const std::string& config_path) {
  const toml::array* array = value.as_array();
  if (!array)
    return std::unexpected(
        bad_value("exclude", config_path,
                  fmt::format("expected an array of globs, found {}", value_kind_name(value))));
  std::vector<std::string> globs;
  // Entries keep their order and their repeats; only the normalized form of each is stored.
  globs.reserve(array->size());
  for (const toml::node& element : *array) {
    const toml::value<std::string>* text = element.as_string();
    if (!text)
      return std::unexpected(
          bad_value("exclude", config_path,
                    fmt::format("expected a glob string, found {}", value_kind_name(element))));
    // normalize_exclude_entry's own message becomes the reason, still reported under the `exclude`
    // key.
    auto glob = normalize_exclude_entry(text->get());
    if (!glob) return std::unexpected(bad_value("exclude", config_path, std::move(glob.error())));
    globs.push_back(std::move(*glob));
  }
  return globs;
}

}  // namespace

std::expected<uint64_t, std::string> read_word_limit(const toml::node& value) {
  if (const toml::value<int64_t>* n = value.as_integer()) {
    // Only integers are taken: 150.0, nan, or a string of digits all fall to the kind message
    // below. Zero and every positive int64_t, up to 9223372036854775807, fit in uint64_t
    // unchanged.
    if (n->get() >= 0) return static_cast<uint64_t>(n->get());
    return std::unexpected(fmt::format("expected a whole number of words, found {}", n->get()));
  }
  return std::unexpected(
      fmt::format("expected a whole number of words, found {}", value_kind_name(value)));
}

std::expected<std::vector<RuleCode>, ConfigError> read_ignore(const toml::node& value,
                                                              const std::string& config_path) {
  const toml::array* array = value.as_array();
  if (!array)
    return std::unexpected(bad_value(
        "ignore", config_path,
        fmt::format("expected an array of rule codes, found {}", value_kind_name(value))));
  std::vector<RuleCode> codes;
  for (const toml::node& element : *array) {
    const toml::value<std::string>* text = element.as_string();
    if (!text)
      return std::unexpected(bad_value(
          "ignore", config_path,
          fmt::format("expected a rule code string, found {}", value_kind_name(element))));
    // Matching is exact text against each code in kAllRules, with no case folding or trimming, so
    // "bvr001" and " BVR001" are both unknown.
    auto known = std::find_if(kAllRules.begin(), kAllRules.end(),
                              [&](RuleCode c) { return rule_code_text(c) == text->get(); });
    if (known == kAllRules.end()) {
      return std::unexpected(ConfigError::InFile{
          display_bytes(config_path), ConfigError::UnknownRule{cut_quoted(text->get())}});
    }
    codes.push_back(*known);
  }
  // Sorting and then dropping equal neighbours leaves each code once, in RuleCode order: [BVR003,
  // BVR001, BVR003] becomes [BVR001, BVR003].
  std::sort(codes.begin(), codes.end());
  codes.erase(std::unique(codes.begin(), codes.end()), codes.end());
  return codes;
}

std::expected<ToolConfig, ConfigError> read_tool_table(const toml::table& table,
                                                       const std::string& config_path) {
  ToolConfig config;
  config.source.config_path = config_path;

  // toml++ keeps a table's keys in a std::map, so they come in byte order.
  for (const auto& [key, value] : table) {
    std::string_view name = key.str();
    if (name == "comment-max-volume" || name == "docstring-max-volume") {
      auto limit = read_word_limit(value);
      if (!limit) return std::unexpected(bad_value(name, config_path, std::move(limit.error())));
      (name == "comment-max-volume" ? config.comment_max_volume : config.docstring_max_volume) =
          *limit;
    } else if (name == "ignore") {
      auto codes = read_ignore(value, config_path);
      if (!codes) return std::unexpected(std::move(codes.error()));
      config.ignore = std::move(*codes);
    } else if (name == "exclude") {
      auto globs = read_exclude(value, config_path);
      if (!globs) return std::unexpected(std::move(globs.error()));
      config.exclude = std::move(*globs);
    } else {
      // Any name without a branch is refused rather than ignored, including a known name in
      // another case or with spaces around it.
      return std::unexpected(ConfigError::InFile{display_bytes(config_path),
                                                 ConfigError::UnknownKey{cut_quoted(name)}});
    }
  }

  // The globs compiled together once, so a set that cannot be built fails
  // here rather than in the middle of a walk.
  if (auto set = ExcludeSet::build(config); !set) return std::unexpected(std::move(set.error()));
  // The set built above is discarded; the returned config holds only the glob strings, and the
  // build ran only to surface its error.
  return config;
}

}  // namespace bv
