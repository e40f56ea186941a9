// The one error type of a run that cannot go on. Each kind is a small struct
// with named fields; RunError holds one of them and renders its text.
#pragma once

#include <string>
#include <utility>
#include <variant>

namespace bv {

// A configuration file that cannot be used. `path` is the configuration
// file as displayed; `fault` says what is wrong with it.
struct ConfigError {
  struct Read {
    std::string reason;  // the I/O error
  };
  struct Parse {
    std::string reason;  // the TOML reader's text, possibly several lines
  };
  struct UnknownKey {
    std::string key;  // as written
  };
  struct BadValue {
    std::string key;
    std::string reason;
  };
  struct UnknownRule {
    std::string entry;  // the `ignore` entry as written
  };
  using Fault = std::variant<Read, Parse, UnknownKey, BadValue, UnknownRule>;

  std::string path;
  Fault fault;
};

struct RunError {
  struct Usage {
    std::string message;
  };
  struct NoSuchPath {
    std::string path;  // the command-line path
  };
  struct NotPython {
    std::string path;  // the command-line path
  };
  struct MixedSources {
    std::string first;        // the first command-line path
    std::string first_label;  // its configuration source
    std::string other;        // the path whose source differs
    std::string other_label;
  };
  struct Walk {
    std::string path;  // the command-line path
    std::string error;
  };
  struct StdoutWrite {
    std::string error;
    bool broken_pipe = false;  // the reader went away
  };
  using Kind =
      std::variant<Usage, ConfigError, NoSuchPath, NotPython, MixedSources, Walk, StdoutWrite>;

  template <class T>
    requires std::is_constructible_v<Kind, T&&>
  RunError(T&& kind) : kind(std::forward<T>(kind)) {}  // NOLINT: implicit by design

  // The message printed after "error: ". Control characters of the values
  // it names are escaped; a TOML reader's text keeps its own line breaks.
  std::string text() const;
  // Whether this is a failed write to a standard output whose reader has
  // gone away, which ends a run quietly.
  bool is_broken_pipe() const;

  Kind kind;
};

}  // namespace bv
