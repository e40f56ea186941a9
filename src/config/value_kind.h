// The kind names of TOML values in configuration messages.
#pragma once

#include <string_view>

#include "config/toml.h"

namespace bv {

// "string", "integer", "float", "boolean", "datetime" (date-time, date or
// time), "array" (arrays of tables too) or "table" (inline tables too).
std::string_view value_kind_name(const toml::node& node);

}  // namespace bv
