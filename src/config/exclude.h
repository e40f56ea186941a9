// `exclude` entries: validation, normalisation, and the compiled set.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "config/config.h"
#include "ignore/gitignore.h"

namespace bv {

// The normalised glob of one `exclude` entry, or the message of why it is
// refused. `raw` is the entry's TOML string; callers report non-strings.
// The message quotes the entry cut as cut_quoted cuts it.
std::expected<std::string, std::string> normalize_exclude_entry(std::string_view raw);

class ExcludeSet {
 public:
  // Compiles `config.exclude` at the directory of the configuration file.
  static std::expected<ExcludeSet, ConfigError> build(const ToolConfig& config);
  // Whether `path` (absolute under the root, or relative to it) is excluded.
  bool matches(std::string_view path, bool is_dir) const;
  bool is_empty() const;

 private:
  ignore::Gitignore matcher_;
  bool empty_ = true;
};

}  // namespace bv
