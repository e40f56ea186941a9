#include "ignore/walker_git_config.h"

#include <fcntl.h>

#include <cctype>
#include <cstdlib>

#include "ignore/walker_io.h"

namespace bv::ignore {
namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v'; }

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

bool equals_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  return true;
}

// A cursor over the text of one configuration file.
struct Reader {
  std::string_view text;
  size_t pos = 0;

  bool done() const { return pos >= text.size(); }
  char peek() const { return text[pos]; }
  void skip_spaces() {
    while (!done() && is_space(peek())) ++pos;
  }
  void skip_line() {
    while (!done() && peek() != '\n') ++pos;
    if (!done()) ++pos;
  }

  // A value after "=": quotes group, "\" escapes, "#" and ";" outside quotes
  // start a comment, a "\" at the end of a line continues it, and spaces
  // outside quotes are trimmed at both ends.
  std::string value() {
    std::string out;
    bool quoted = false;
    size_t keep = 0;  // length of `out` that trailing-space trimming keeps
    skip_spaces();
    while (!done()) {
      char c = peek();
      if (c == '\n') break;
      ++pos;
      if (c == '"') {
        quoted = !quoted;
        keep = out.size();
      } else if (!quoted && (c == '#' || c == ';')) {
        skip_line();
        --pos;  // leave the newline for the caller
        break;
      } else if (c == '\\' && !done()) {
        char e = peek();
        ++pos;
        if (e == '\n') continue;
        out += e == 'n' ? '\n' : e == 't' ? '\t' : e == 'b' ? '\b' : e;
        keep = out.size();
      } else {
        out += c;
        if (quoted || !is_space(c)) keep = out.size();
      }
    }
    out.resize(keep);
    return out;
  }
};

}  // namespace

std::optional<std::string> excludes_file_setting(std::string_view config_text) {
  Reader r{config_text};
  std::optional<std::string> found;
  bool in_core = false;
  while (!r.done()) {
    r.skip_spaces();
    if (r.done()) break;
    char c = r.peek();
    if (c == '\n' || c == '#' || c == ';') {
      r.skip_line();
      continue;
    }
    if (c == '[') {
      // A section header; "[core]" only, not a subsection such as
      // [core "x"]. A key may follow on the same line.
      size_t close = config_text.find(']', r.pos);
      if (close == std::string_view::npos) break;
      std::string_view name = config_text.substr(r.pos + 1, close - r.pos - 1);
      while (!name.empty() && is_space(name.front())) name.remove_prefix(1);
      while (!name.empty() && is_space(name.back())) name.remove_suffix(1);
      in_core = equals_ignoring_case(name, "core");
      r.pos = close + 1;
      continue;
    }
    size_t start = r.pos;
    while (!r.done() && (std::isalnum(static_cast<unsigned char>(r.peek())) || r.peek() == '-'))
      ++r.pos;
    std::string_view key = config_text.substr(start, r.pos - start);
    r.skip_spaces();
    if (key.empty() || r.done() || r.peek() != '=') {
      r.skip_line();  // a bare boolean key or a line that is not a setting
      continue;
    }
    ++r.pos;
    std::string value = r.value();
    if (in_core && equals_ignoring_case(key, "excludesfile")) found = std::move(value);
    r.skip_line();
  }
  return found;
}

UserDirs UserDirs::from_environment() {
  UserDirs dirs;
  // NOLINTBEGIN(concurrency-mt-unsafe): nothing in the program sets the environment.
  if (const char* home = std::getenv("HOME")) dirs.home = home;
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME")) dirs.xdg_config_home = xdg;
  // NOLINTEND(concurrency-mt-unsafe)
  return dirs;
}

std::string global_excludes_path(const UserDirs& dirs) {
  std::string config_dir = !dirs.xdg_config_home.empty() ? dirs.xdg_config_home
                           : !dirs.home.empty()          ? dirs.home + "/.config"
                                                         : std::string();
  std::optional<std::string> setting;
  std::string text;
  // Read in git's order: the later file overrides the earlier one.
  if (!config_dir.empty() && read_rules_file(AT_FDCWD, (config_dir + "/git/config").c_str(), text))
    if (auto v = excludes_file_setting(text)) setting = std::move(v);
  if (!dirs.home.empty() && read_rules_file(AT_FDCWD, (dirs.home + "/.gitconfig").c_str(), text))
    if (auto v = excludes_file_setting(text)) setting = std::move(v);

  if (setting) {
    if (setting->starts_with("~/")) {
      if (dirs.home.empty()) return {};
      return dirs.home + setting->substr(1);
    }
    return *setting;
  }
  return config_dir.empty() ? std::string() : config_dir + "/git/ignore";
}

}  // namespace bv::ignore
