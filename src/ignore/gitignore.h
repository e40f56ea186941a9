// A matcher for the lines of one ignore file in .gitignore syntax, rooted at
// a directory.
#pragma once

#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace bv::ignore {

enum class Match { None, Ignore, Whitelist };

// Why a glob does not compile.
struct GlobError {
  std::string message;  // the description of the fault
};

class Gitignore {
 public:
  Gitignore();
  ~Gitignore();
  Gitignore(Gitignore&&) noexcept;
  Gitignore& operator=(Gitignore&&) noexcept;

  // Compiles `lines` (blank lines and `#` comments skipped as in git) rooted at
  // `root`. The first line that does not compile fails the whole set with
  // "error parsing glob '{line}': {fault}".
  static std::expected<Gitignore, GlobError> build(std::string_view root,
                                                   const std::vector<std::string_view>& lines);
  // The same for the text of an ignore file met during a walk: lines that do
  // not compile are dropped silently.
  static Gitignore build_lenient(std::string_view root, std::string_view file_text);

  // The verdict of the last matching line for `path` (relative to the root, or
  // beginning with the root), or None. Directory-only lines count only when
  // `is_dir`. Never allocates.
  Match matched(std::string_view path, bool is_dir) const;

  bool empty() const;
  const std::string& root() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace bv::ignore
