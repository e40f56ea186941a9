// Finding git's global excludes file from the user's git configuration.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace bv::ignore {

// The user's home and configuration directories; an empty string is unset.
struct UserDirs {
  std::string home;
  std::string xdg_config_home;
  static UserDirs from_environment();
};

// The value of `core.excludesFile` in the text of one git configuration file
// (the last one set wins), exactly as written after unquoting.
std::optional<std::string> excludes_file_setting(std::string_view config_text);

// The global excludes file: `core.excludesFile` from $XDG_CONFIG_HOME/git/config
// (or ~/.config/git/config) overridden by ~/.gitconfig, with a leading "~/"
// expanded; otherwise git/ignore in the user's configuration directory. Empty
// when no directory is known to hold it.
std::string global_excludes_path(const UserDirs& dirs);

}  // namespace bv::ignore
