// The ignore rules in force at one point of a walk: a stack of per-directory
// ignore files over the global excludes file.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "ignore/gitignore.h"

namespace bv::ignore {

class IgnoreRules {
 public:
  // Loads the ignore files of every ancestor of `start_abs` (an absolute path
  // with links resolved, the start itself left out) and the global excludes
  // file at `global_path`, rooted at the nearest directory at or above the
  // start that holds a .git entry, or at the start.
  void load_outer(std::string_view start_abs, const std::string& global_path);

  // Which ignore files a walked directory holds, known from its listing.
  struct Present {
    bool gitignore = false;
    bool ignore = false;
    bool git = false;
  };
  // Adds the ignore files of the walked directory `dir_abs`, open as `dir_fd`.
  // Returns whether a level was added.
  bool push(std::string_view dir_abs, int dir_fd, Present present);
  size_t levels() const { return levels_.size(); }
  void pop_to(size_t levels) { levels_.resize(levels); }

  // The verdict for `abs_path`, below every level's directory: the deepest
  // level with a matching line decides, and within a level .ignore comes
  // before .gitignore, which comes before .git/info/exclude; the global file
  // decides last.
  Match matched(std::string_view abs_path, bool is_dir) const;

 private:
  struct Level {
    size_t rel_offset = 0;  // where a path below this level's directory starts
    Gitignore ignore, gitignore, exclude;
  };
  // Reads one level at `dir_abs`; files are opened relative to `dir_fd`.
  bool add_level(std::string_view dir_abs, int dir_fd, Present present);

  std::vector<Level> levels_;
  Gitignore global_;
  size_t global_offset_ = 0;
  std::string text_;  // scratch for file contents
};

}  // namespace bv::ignore
