/*
 * Turns a ConfigError into its one-line message by visiting its kind and then, for InFile, its
 * fault. Each value from the user or the file system goes through escape_controls. The exception
 * is a Parse reason, whose multi-line reader text keeps its line breaks.
 */
#include "config/config_error.h"

#include <fmt/format.h>

#include "common/display.h"
#include "common/types.h"
#include "config/config.h"

namespace bv {
namespace {

// The texts of every configuration error. Values that come from the user or
// the file system are shown with their control characters escaped.
struct Text {
  // The path is escaped once and passed to whichever fault_text overload matches the fault's type.
  std::string operator()(const ConfigError::InFile& e) const {
    const std::string path = escape_controls(e.path);
    return std::visit([&](const auto& fault) { return fault_text(path, fault); }, e.fault);
  }
  std::string operator()(const ConfigError::MixedSources& e) const {
    return fmt::format(
        "check paths {} ({}) and {} ({}) resolve to different configuration sources; select "
        "paths under one pyproject.toml or run separate checks",
        escape_controls(e.first), escape_controls(e.first_label), escape_controls(e.other),
        escape_controls(e.other_label));
  }

  static std::string fault_text(const std::string& path, const ConfigError::Read& f) {
    return fmt::format("could not read {}: {}", path, escape_controls(f.reason));
  }
  static std::string fault_text(const std::string& path, const ConfigError::Parse& f) {
    return fmt::format("could not parse {}: {}", path, f.reason);
  }
  static std::string fault_text(const std::string& path, const ConfigError::UnknownKey& f) {
    // The known keys come from kToolKeys, joined by ", " in their declared order.
    return fmt::format("unknown key `{}` in [tool.brevander] of {} (known keys: {})",
                       escape_controls(f.key), path, fmt::join(kToolKeys, ", "));
  }
  static std::string fault_text(const std::string& path, const ConfigError::BadValue& f) {
    return fmt::format("`{}` in [tool.brevander] of {}: {}", escape_controls(f.key), path,
                       escape_controls(f.reason));
  }
  static std::string fault_text(const std::string& path, const ConfigError::UnknownRule& f) {
    // The rule list comes from all_rule_codes_text, after the entry as written.
    return fmt::format(
        "`ignore` in [tool.brevander] of {} names `{}`, which is not a brevander rule "
        "(shipping rules: {})",
        path, escape_controls(f.entry), all_rule_codes_text());
  }
};

}  // namespace

// Text has an overload for each alternative of Kind, so std::visit needs no fallback.
std::string ConfigError::text() const { return std::visit(Text{}, kind); }

}  // namespace bv
