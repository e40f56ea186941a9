// The one error type of a run that cannot go on: the command line's and the
// output's own kinds, or the error of the library that failed, which renders
// its own text.
#pragma once

#include <string>
#include <type_traits>
#include <utility>
#include <variant>

#include "check/check.h"
#include "config/config_error.h"
#include "walk/select_error.h"

namespace bv {

struct RunError {
  struct Usage {
    std::string message;
    std::string program = "brevander";  // whose --help the text points to
  };
  struct StdoutWrite {
    std::string error;
    bool broken_pipe = false;  // the reader went away
  };
  using Kind = std::variant<Usage, ConfigError, SelectError, StdoutWrite>;

  template <class T>
    requires std::is_constructible_v<Kind, T&&>
  RunError(T&& kind) : kind(std::forward<T>(kind)) {}  // NOLINT: implicit by design

  // The error of a check that could not start.
  static RunError from(CheckError error) {
    return std::visit([](auto&& e) { return RunError(std::forward<decltype(e)>(e)); },
                      std::move(error));
  }

  // The message printed after "error: ", control characters of the values
  // it names escaped.
  std::string text() const;
  // Whether this is a failed write to a standard output whose reader has
  // gone away, which ends a run quietly.
  bool is_broken_pipe() const;

  Kind kind;
};

}  // namespace bv
