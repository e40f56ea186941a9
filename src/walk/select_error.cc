#include "walk/select_error.h"

#include <fmt/format.h>

#include "common/display.h"

namespace bv {
namespace {

// The texts of every selection error. Paths and the system's words are shown
// with their control characters escaped.
struct Text {
  std::string operator()(const SelectError::NoSuchPath& e) const {
    return fmt::format("{}: no such file or directory", escape_controls(e.path));
  }
  std::string operator()(const SelectError::NotPython& e) const {
    return fmt::format("{}: not a Python source file", escape_controls(e.path));
  }
  std::string operator()(const SelectError::Walk& e) const {
    return fmt::format("could not walk {}: {}", escape_controls(e.path), escape_controls(e.error));
  }
  std::string operator()(const ConfigError& e) const { return e.text(); }
};

}  // namespace

std::string SelectError::text() const { return std::visit(Text{}, kind); }

}  // namespace bv
