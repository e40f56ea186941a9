// The errors of reading a run's configuration, and their texts.
#pragma once

#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace bv {

struct ConfigError {
  // What is wrong with a pyproject.toml.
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

  // A configuration file that cannot be used: `path` is the file as
  // displayed.
  struct InFile {
    std::string path;
    Fault fault;
  };
  // Check paths configured by different files, or some by a file and some
  // by the defaults.
  struct MixedSources {
    std::string first;        // the first command-line path
    std::string first_label;  // its configuration source
    std::string other;        // the path whose source differs
    std::string other_label;
  };
  using Kind = std::variant<InFile, MixedSources>;

  template <class T>
    requires std::is_constructible_v<Kind, T&&>
  ConfigError(T&& kind) : kind(std::forward<T>(kind)) {}  // NOLINT: implicit by design

  // The message printed after "error: ". Control characters of the values
  // it names are escaped; a TOML reader's text keeps its own line breaks.
  std::string text() const;

  Kind kind;
};

}  // namespace bv
