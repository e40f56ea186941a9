/*
 * Checks user `exclude` entries and rewrites each into one canonical glob, then compiles a list of
 * such globs into a single gitignore matcher rooted at the configuration file's directory.
 * normalize_exclude_entry trims the entry, splits it on '/', refuses shapes that cannot work, and
 * test-compiles the result. ExcludeSet::build prefixes every glob with '!', as the trial compile
 * does, and builds them all together. matches then asks that matcher about one path, and a set
 * built from an empty list never consults it.
 */
#include "config/exclude.h"

#include <utility>
#include <vector>

#include <fmt/format.h>

#include "common/display.h"
#include "unicode/chars.h"

namespace bv {

namespace {

// `s` without leading and trailing Unicode White_Space.
std::string_view trim_white_space(std::string_view s) {
  // `first` starts at the size to mean "nothing seen yet", and `last` is the byte end of the last
  // non-space character (decode advances `i`). For "  ab\t", first is 2 and last is 4, giving
  // "ab".
  size_t first = s.size(), last = 0;
  for (size_t i = 0; i < s.size();) {
    size_t start = i;
    if (!unicode::is_white_space(unicode::decode(s, i))) {
      if (first == s.size()) first = start;
      last = i;
    }
  }
  // Input made only of white space leaves `first` at the size and yields an empty view.
  return first == s.size() ? std::string_view() : s.substr(first, last - first);
}

// What to write in place of an entry anchored with a leading '/'.
std::string leading_slash_advice(std::string_view t) {
  std::string_view rest = t;
  while (rest.starts_with('/')) rest.remove_prefix(1);
  while (rest.starts_with("./")) rest.remove_prefix(2);
  // After the leading '/' and "./" are stripped, an entry that would still be refused for '!' or a
  // backslash gets no rewrite. For example, "/./vendor" gets "write `./vendor` instead".
  if (rest.starts_with('!') || rest.find('\\') != std::string_view::npos) return "remove it";
  return fmt::format("write `./{}` instead", cut_quoted(rest));
}

// The trial compile in normalize_exclude_entry and ExcludeSet::build both use this form, so the
// trial sees the line exactly as the set will.
std::string negated_line(std::string_view glob) { return fmt::format("!{}", glob); }

}  // namespace

std::expected<std::string, std::string> normalize_exclude_entry(std::string_view raw) {
  // Taken from `raw`, not the trimmed text, so messages show the entry as written, e.g. "` ./x[/
  // `".
  const std::string entry = cut_quoted(raw);  // as quoted in an error
  std::string_view t = trim_white_space(raw);
  if (t.empty())
    return std::unexpected("an empty glob would exclude the whole tree; remove the entry instead");

  std::vector<std::string_view> segments;
  bool anchored = false;
  // The `<=` takes the piece after the last slash, and `pos` then passes the size. Empty pieces
  // are dropped, and '.' anchors only before any segment: "a//b/./c" gives a/b/c, while "./vendor"
  // is anchored.
  for (size_t pos = 0; pos <= t.size();) {
    size_t slash = t.find('/', pos);
    if (slash == std::string_view::npos) slash = t.size();
    std::string_view piece = t.substr(pos, slash - pos);
    pos = slash + 1;
    if (piece.empty()) continue;
    if (piece == ".") {
      if (segments.empty()) anchored = true;
      continue;
    }
    if (piece == "..")
      return std::unexpected(fmt::format(
          "`{}` escapes the directory of the configuration file with `..`, so no path this walk "
          "can reach will ever match it",
          entry));
    segments.push_back(piece);
  }
  // This runs before the leading-'/' test, so "/" and "//" are reported as naming nothing and
  // "/../x" as escaping with `..`.
  if (segments.empty())
    return std::unexpected(fmt::format(
        "`{}` names no path at all; an empty glob would exclude the whole tree", entry));
  if (t.starts_with('/'))
    return std::unexpected(fmt::format(
        "`{}` is anchored with a leading `/`, which this tool does not accept because ruff's own "
        "reading of it depends on the shape; {}",
        entry, leading_slash_advice(t)));

  bool dir_only = t.ends_with('/');
  std::string glob;
  // A trailing '/' anchors too: "vendor/" becomes "/vendor/", and ".//vendor//" also becomes
  // "/vendor/".
  if (anchored || dir_only) glob += '/';
  for (size_t i = 0; i < segments.size(); ++i) {
    if (i > 0) glob += '/';
    glob += segments[i];
  }
  if (dir_only) glob += '/';

  // Segments are non-empty and hold no '/', so find_first_not_of always finds a character. Looking
  // past the anchoring '/' refuses "./!x" but keeps "a/!x".
  if (std::string_view(glob).substr(glob.find_first_not_of('/')).starts_with('!'))
    return std::unexpected(fmt::format(
        "`{}` starts with `!`, which would negate the exclusion into a no-op; `exclude` entries "
        "are exclusions already, and re-inclusion is not supported",
        entry));
  if (glob.find('\\') != std::string::npos)
    return std::unexpected(fmt::format(
        "`{}` contains a backslash, which is not a path separator here: globs are matched with "
        "`/` on every platform, and `\\` is read as an escape, so this entry would silently "
        "exclude nothing. Write `/` instead. (This also refuses `\\!name`, the escape for a file "
        "literally called `!name`; name it with a glob that does not lead with the escape.)",
        entry));
  std::string line = negated_line(glob);
  // The trial compile surfaces syntax errors such as an unclosed '[' with the matcher's own
  // message. The glob returned has no '!'.
  if (auto compiled = ignore::Gitignore::build(".", {line}); !compiled)
    return std::unexpected(
        fmt::format("`{}` is not a valid glob: {}", entry, compiled.error().message));
  return glob;
}

std::expected<ExcludeSet, ConfigError> ExcludeSet::build(const ToolConfig& config) {
  ExcludeSet set;
  // An empty list leaves `empty_` true, so matches returns false without touching the default
  // matcher.
  if (config.exclude.empty()) return set;

  std::string root = ".";
  if (config.source.config_path) {
    const std::string& path = *config.source.config_path;
    size_t slash = path.rfind('/');
    // The root is the config file's directory: "/proj/pyproject.toml" gives "/proj",
    // "/pyproject.toml" gives "/", and a bare name or no path gives ".".
    root = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  }
  auto bad_value = [&](std::string reason) -> ConfigError {
    // Errors name the file through display_bytes, or with an empty string when there is no config
    // path.
    return ConfigError::InFile{
        config.source.config_path ? display_bytes(*config.source.config_path) : std::string(),
        ConfigError::BadValue{"exclude", std::move(reason)}};
  };

  std::vector<std::string> lines;
  lines.reserve(config.exclude.size());
  for (const std::string& glob : config.exclude) lines.push_back(negated_line(glob));
  // These views point into `lines`, which is not changed afterwards, so they stay valid for both
  // build calls.
  std::vector<std::string_view> views(lines.begin(), lines.end());
  auto matcher = ignore::Gitignore::build(root, views);
  if (!matcher) {
    // Name the glob that failed on its own; the set as a whole cannot fail
    // otherwise, but its description is the fallback.
    for (size_t i = 0; i < lines.size(); ++i)
      if (auto one = ignore::Gitignore::build(root, {views[i]}); !one)
        return std::unexpected(bad_value(fmt::format(
            "`{}` is not a valid glob: {}", cut_quoted(config.exclude[i]), one.error().message)));
    return std::unexpected(bad_value(std::move(matcher.error().message)));
  }
  set.matcher_ = std::move(*matcher);
  set.empty_ = false;
  return set;
}

bool ExcludeSet::matches(std::string_view path, bool is_dir) const {
  if (empty_) return false;
  return matcher_.matched(path, is_dir) != ignore::Match::None;
}

bool ExcludeSet::is_empty() const { return empty_; }

}  // namespace bv
