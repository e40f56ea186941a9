// Reading and validating the [tool.brevander] table.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "common/types.h"
#include "config/config.h"
#include "config/toml.h"

namespace bv {

// The settings of `table`, read from the file at `config_path`; the first
// fault in ascending key order is the error.
std::expected<ToolConfig, ConfigError> read_tool_table(const toml::table& table,
                                                       const std::string& config_path);

// A word limit: an integer of 0 or more, else the reason it is refused.
std::expected<uint64_t, std::string> read_word_limit(const toml::node& value);

// The rule codes of an `ignore` array, in rule order without repeats.
std::expected<std::vector<RuleCode>, ConfigError> read_ignore(const toml::node& value,
                                                              const std::string& config_path);

}  // namespace bv
