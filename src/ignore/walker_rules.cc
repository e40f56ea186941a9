#include "ignore/walker_rules.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <ranges>

#include "ignore/walker_io.h"

namespace bv::ignore {
namespace {

size_t rel_offset_of(std::string_view dir) { return dir == "/" ? 1 : dir.size() + 1; }

std::string join(std::string_view dir, std::string_view name) {
  std::string out(dir);
  if (out.empty() || out.back() != '/') out += '/';
  out += name;
  return out;
}

}  // namespace

bool IgnoreRules::add_level(std::string_view dir_abs, int dir_fd, Present present) {
  // Ancestors are read by absolute path, walked directories relative to
  // their open descriptor.
  auto read = [&](const char* name) {
    if (dir_fd == AT_FDCWD) return read_rules_file(AT_FDCWD, join(dir_abs, name).c_str(), text_);
    return read_rules_file(dir_fd, name, text_);
  };
  // The matchers are only given paths relative to the level's directory, so
  // they keep no root: a copy of the directory's path in every level would
  // make a deep tree cost the square of its depth.
  Level level{rel_offset_of(dir_abs), {}, {}, {}};
  if (present.ignore && read(".ignore")) level.ignore = Gitignore::build_lenient({}, text_);
  if (present.gitignore && read(".gitignore"))
    level.gitignore = Gitignore::build_lenient({}, text_);
  if (present.git && read(".git/info/exclude")) level.exclude = Gitignore::build_lenient({}, text_);
  if (level.ignore.empty() && level.gitignore.empty() && level.exclude.empty()) return false;
  levels_.push_back(std::move(level));
  return true;
}

bool IgnoreRules::push(std::string_view dir_abs, int dir_fd, Present present) {
  if (!present.gitignore && !present.ignore && !present.git) return false;
  return add_level(dir_abs, dir_fd, present);
}

void IgnoreRules::load_outer(std::string_view start_abs, const std::string& global_path) {
  levels_.clear();
  global_ = Gitignore();
  std::string_view global_root = start_abs;
  bool found_repo = false;
  auto has_git = [](std::string_view dir) {
    struct stat st{};
    return ::fstatat(AT_FDCWD, join(dir, ".git").c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
  };
  if (has_git(start_abs)) found_repo = true;

  if (start_abs.starts_with('/')) {
    // Each ancestor, "/" first; the start itself is read when it is walked.
    std::vector<std::string_view> ancestors;
    size_t end = start_abs.size();
    while (end > 1) {
      size_t slash = start_abs.rfind('/', end - 1);
      if (slash == std::string_view::npos) break;
      std::string_view dir = start_abs.substr(0, slash == 0 ? 1 : slash);
      ancestors.push_back(dir);
      end = dir.size();
    }
    for (std::string_view dir : std::views::reverse(ancestors))
      add_level(dir, AT_FDCWD, {true, true, true});
    // The global file is rooted like git roots it: at the repository's top.
    for (std::string_view dir : ancestors) {
      if (found_repo) break;
      if (has_git(dir)) {
        global_root = dir;
        found_repo = true;
      }
    }
  }

  if (!global_path.empty() && read_rules_file(AT_FDCWD, global_path.c_str(), text_)) {
    global_ = Gitignore::build_lenient(std::string(global_root), text_);
    global_offset_ = rel_offset_of(global_root);
  }
}

Match IgnoreRules::matched(std::string_view abs_path, bool is_dir) const {
  for (const Level& level : std::views::reverse(levels_)) {
    std::string_view rel = abs_path.substr(level.rel_offset);
    for (const Gitignore* g : {&level.ignore, &level.gitignore, &level.exclude}) {
      if (g->empty()) continue;
      if (Match m = g->matched(rel, is_dir); m != Match::None) return m;
    }
  }
  if (global_.empty()) return Match::None;
  return global_.matched(abs_path.substr(global_offset_), is_dir);
}

}  // namespace bv::ignore
