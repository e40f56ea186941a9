// The one error type of a run that cannot go on.
#pragma once

#include <string>
#include <variant>
#include <vector>

namespace bv {

// A configuration file that cannot be used. `path` is the configuration
// file as displayed; which other fields are set depends on the kind.
struct ConfigError {
  enum class Kind { Read, Parse, UnknownKey, BadValue, UnknownRule };
  Kind kind = Kind::Read;
  std::string path;
  std::string key;     // UnknownKey: the key as written; BadValue: the key
  std::string entry;   // UnknownRule: the `ignore` entry as written
  std::string reason;  // Read: I/O error; Parse: the reader's text; BadValue: the reason
};

struct RunError {
  enum class Kind { Usage, Config, NoSuchPath, NotPython, MixedSources, Walk, StdoutWrite };
  Kind kind;
  // Usage: message. NoSuchPath/NotPython: path. Walk: path, error.
  // MixedSources: first path, its label, other path, its label.
  // StdoutWrite: the I/O error text.
  std::vector<std::string> args;
  ConfigError config{};  // Config only
  bool broken_pipe = false;  // StdoutWrite only: the reader went away

  static RunError usage(std::string message);
  static RunError config_error(ConfigError error);
  static RunError no_such_path(std::string path);
  static RunError not_python(std::string path);
  static RunError mixed_sources(std::string first, std::string first_label, std::string other,
                                std::string other_label);
  static RunError walk(std::string path, std::string error);
  static RunError stdout_write(std::string error, bool broken_pipe);

  // The message printed after "error: ".
  std::string text() const;
};

}  // namespace bv
