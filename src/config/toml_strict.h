// The TOML 1.1 limits the reader does not enforce itself: with its
// unreleased features on, toml++ also reads Unicode and '+' in bare keys and
// hexadecimal floats, none of which TOML 1.1 has.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "config/toml.h"

namespace bv {

struct TomlFault {
  toml::source_region where;
  std::string message;
};

// The first such form in `root`, parsed from `text`, in document order of the
// reader's table walk (keys in byte order), or nothing. Recurses once per
// level of `root`, as the reader itself does: give it only documents whose
// nesting was bounded before they were read (find_deep_nesting).
std::optional<TomlFault> find_beyond_toml11(const toml::table& root, std::string_view text);

}  // namespace bv
