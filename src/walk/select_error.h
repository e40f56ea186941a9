// The errors of selecting the files of one command-line path, and their
// texts.
#pragma once

#include <string>
#include <type_traits>
#include <utility>
#include <variant>

#include "config/config_error.h"

namespace bv {

struct SelectError {
  struct NoSuchPath {
    std::string path;  // the command-line path
  };
  struct NotPython {
    std::string path;  // the command-line path
  };
  struct Walk {
    std::string path;  // the command-line path
    std::string error;
  };
  // ConfigError: the configuration's `exclude` globs could not be compiled.
  using Kind = std::variant<NoSuchPath, NotPython, Walk, ConfigError>;

  template <class T>
    requires std::is_constructible_v<Kind, T&&>
  SelectError(T&& kind) : kind(std::forward<T>(kind)) {}  // NOLINT: implicit by design

  // The message printed after "error: ", control characters of the values
  // it names escaped.
  std::string text() const;

  Kind kind;
};

}  // namespace bv
