#include "ignore/gitignore.h"

#include <algorithm>
#include <bitset>
#include <cstring>
#include <functional>
#include <unordered_map>

#include <fmt/format.h>

#include "common/display.h"
#include "common/hash_seed.h"
#include "ignore/gitignore_glob.h"

namespace bv::ignore {

namespace {

// Removes trailing spaces that are not escaped with a backslash, as git does.
std::string_view trim_trailing_spaces(std::string_view line) {
  size_t end = line.size();
  while (end > 0 && line[end - 1] == ' ') {
    size_t backslashes = 0;
    while (backslashes < end - 1 && line[end - 2 - backslashes] == '\\') ++backslashes;
    if (backslashes % 2 == 1) break;
    --end;
  }
  return line.substr(0, end);
}

struct Line {
  bool negated = false;
  bool dir_only = false;
};

// One ignore line turned into the glob matched against whole relative paths.
struct ParsedLine {
  Line line;
  std::string glob;
  bool skip = false;  // blank or comment
};

ParsedLine parse_line(std::string_view raw) {
  ParsedLine out;
  std::string_view s = trim_trailing_spaces(raw);
  if (s.empty() || s.front() == '#') {
    out.skip = true;
    return out;
  }
  if (s.front() == '!') {
    out.line.negated = true;
    s.remove_prefix(1);
  }
  bool anchored = false;
  if (!s.empty() && s.front() == '/') {
    anchored = true;
    s.remove_prefix(1);
  }
  if (!s.empty() && s.back() == '/' && !(s.size() >= 2 && s[s.size() - 2] == '\\')) {
    out.line.dir_only = true;
    s.remove_suffix(1);
  }
  // A '/' left inside the line anchors it; otherwise it names an entry at any
  // depth below the root.
  if (!anchored && s.find('/') == std::string_view::npos && s != "**") out.glob = "**/";
  out.glob += s;
  // Everything below a directory, but not the directory itself.
  if (out.glob.size() >= 3 && out.glob.ends_with("/**")) out.glob += "/*";
  return out;
}

// Line numbers per key, highest first.
using IndexMap = std::unordered_map<std::string, std::vector<uint32_t>, TextHash, std::equal_to<>>;

struct Affix {
  std::string text;
  uint32_t line;
};

// A pattern without a cheaper shape. `first` is where matching starts:
// 1 when the leading `**/` is dropped because only the base name can match.
struct General {
  GlobPattern pattern;
  uint32_t line = 0;
  size_t first = 0;
  bool base_name_only = false;
  std::string prefix;    // literal bytes the matched text must begin with
  std::string suffix;    // literal bytes the matched text must end with
  std::string required;  // the longest other literal, which must occur somewhere
};

// The lengths of a map's keys, so most lookups are answered without hashing.
struct LengthFilter {
  std::bitset<256> short_lengths;
  bool any_long = false;
  void add(size_t n) {
    if (n < short_lengths.size())
      short_lengths.set(n);
    else
      any_long = true;
  }
  bool may_hold(size_t n) const {
    return n < short_lengths.size() ? short_lengths.test(n) : any_long;
  }
};

bool has_slash(std::string_view s) { return s.find('/') != std::string_view::npos; }

// starts_with and ends_with for the hot loops: most candidates differ in the
// byte next to the edge, which is cheaper to test than calling memcmp.
inline bool begins(std::string_view s, std::string_view t) {
  return t.empty() ||
         (s.size() >= t.size() && s[0] == t[0] && std::memcmp(s.data(), t.data(), t.size()) == 0);
}
inline bool finishes(std::string_view s, std::string_view t) {
  return t.empty() || (s.size() >= t.size() && s.back() == t.back() &&
                       std::memcmp(s.data() + s.size() - t.size(), t.data(), t.size()) == 0);
}

}  // namespace

struct Gitignore::Impl {
  std::string root;
  std::vector<Line> lines;

  // Shapes tried in constant time or by a short scan, from the commonest
  // forms of ignore lines.
  IndexMap exact;       // `a/b`: the whole path
  IndexMap base_names;  // `name`: the base name at any depth
  IndexMap extensions;  // `*.ext`: the text after the base name's last '.'
  LengthFilter exact_lengths, base_name_lengths, extension_lengths;
  std::vector<Affix> base_suffixes;  // `*literal`
  std::vector<Affix> base_prefixes;  // `literal*`
  std::vector<Affix> path_prefixes;  // `dir/**`: everything below dir
  std::vector<uint32_t> everything;  // `*`, `**`
  std::vector<General> general;

  // Compiles one line; a blank line or a comment adds nothing.
  std::expected<void, GlobError> add_line(std::string_view raw);
  void add(GlobPattern&& p, uint32_t line);
  void finish();
  bool counts(int64_t line, bool is_dir) const { return !lines[line].dir_only || is_dir; }
};

void Gitignore::Impl::add(GlobPattern&& p, uint32_t line) {
  const std::vector<Token>& t = p.tokens;
  auto is = [&](size_t i, TokenKind k) { return i < t.size() && t[i].kind == k; };
  auto lit = [&](size_t i) { return p.literal(t[i]); };
  size_t n = t.size();

  if (n == 1 && is(0, TokenKind::Literal)) {
    exact[std::string(lit(0))].push_back(line);
    return;
  }
  if (is(0, TokenKind::Segments) || is(0, TokenKind::Rest)) {
    if ((n == 1 && is(0, TokenKind::Rest)) || (n == 2 && is(1, TokenKind::Star))) {
      everything.push_back(line);
      return;
    }
    if (n == 2 && is(1, TokenKind::Literal) && !has_slash(lit(1))) {
      base_names[std::string(lit(1))].push_back(line);
      return;
    }
    if (n == 3 && is(1, TokenKind::Star) && is(2, TokenKind::Literal) && !has_slash(lit(2))) {
      std::string_view s = lit(2);
      if (s.size() >= 2 && s[0] == '.' && s.find('.', 1) == std::string_view::npos)
        extensions[std::string(s.substr(1))].push_back(line);
      else
        base_suffixes.push_back({std::string(s), line});
      return;
    }
    if (n == 3 && is(1, TokenKind::Literal) && is(2, TokenKind::Star) && !has_slash(lit(1))) {
      base_prefixes.push_back({std::string(lit(1)), line});
      return;
    }
  }
  if (is(0, TokenKind::Literal) && lit(0).ends_with('/') &&
      ((n == 3 && is(1, TokenKind::Segments) && is(2, TokenKind::Star)) ||
       (n == 2 && is(1, TokenKind::Rest)))) {
    path_prefixes.push_back({std::string(lit(0)), line});
    return;
  }

  General g;
  g.pattern = std::move(p);
  g.line = line;
  const std::vector<Token>& toks = g.pattern.tokens;
  bool deeper = false;
  for (size_t i = 1; i < toks.size(); ++i)
    if (toks[i].kind == TokenKind::Segments || toks[i].kind == TokenKind::Rest ||
        (toks[i].kind == TokenKind::Literal && has_slash(g.pattern.literal(toks[i]))))
      deeper = true;
  if (!toks.empty() && toks[0].kind == TokenKind::Segments && !deeper) {
    g.base_name_only = true;
    g.first = 1;
  }
  if (g.first < toks.size() && toks[g.first].kind == TokenKind::Literal)
    g.prefix = g.pattern.literal(toks[g.first]);
  if (toks.size() > g.first + 1 && toks.back().kind == TokenKind::Literal)
    g.suffix = g.pattern.literal(toks.back());
  for (size_t i = g.first; i < toks.size(); ++i) {
    bool at_edge =
        (i == g.first && !g.prefix.empty()) || (i + 1 == toks.size() && !g.suffix.empty());
    if (toks[i].kind == TokenKind::Literal && !at_edge &&
        toks[i].end - toks[i].begin > g.required.size())
      g.required = g.pattern.literal(toks[i]);
  }
  general.push_back(std::move(g));
}

void Gitignore::Impl::finish() {
  auto by_line_desc = [](const auto& a, const auto& b) { return a.line > b.line; };
  for (auto [map, lengths] : {std::pair{&exact, &exact_lengths},
                              {&base_names, &base_name_lengths},
                              {&extensions, &extension_lengths}})
    for (auto& [key, v] : *map) {
      std::sort(v.rbegin(), v.rend());
      lengths->add(key.size());
    }
  std::stable_sort(base_suffixes.begin(), base_suffixes.end(), by_line_desc);
  std::stable_sort(base_prefixes.begin(), base_prefixes.end(), by_line_desc);
  std::stable_sort(path_prefixes.begin(), path_prefixes.end(), by_line_desc);
  std::sort(everything.rbegin(), everything.rend());
  std::stable_sort(general.begin(), general.end(), by_line_desc);
}

Gitignore::Gitignore() : impl_(std::make_unique<Impl>()) {}
Gitignore::~Gitignore() = default;
Gitignore::Gitignore(Gitignore&&) noexcept = default;
Gitignore& Gitignore::operator=(Gitignore&&) noexcept = default;

std::expected<void, GlobError> Gitignore::Impl::add_line(std::string_view raw) {
  ParsedLine parsed = parse_line(raw);
  if (parsed.skip) return {};
  auto patterns = compile_glob(parsed.glob);
  if (!patterns) return std::unexpected(patterns.error());
  auto line = static_cast<uint32_t>(lines.size());
  lines.push_back(parsed.line);
  for (GlobPattern& p : *patterns) add(std::move(p), line);
  return {};
}

std::expected<Gitignore, GlobError> Gitignore::build(std::string_view root,
                                                     const std::vector<std::string_view>& lines) {
  Gitignore g;
  g.impl_->root = root;
  for (std::string_view raw : lines) {
    if (auto r = g.impl_->add_line(raw); !r)
      return std::unexpected(GlobError{
          fmt::format("error parsing glob '{}': {}", cut_quoted(raw), r.error().message)});
  }
  g.impl_->finish();
  return g;
}

Gitignore Gitignore::build_lenient(std::string_view root, std::string_view file_text) {
  Gitignore g;
  g.impl_->root = root;
  while (!file_text.empty()) {
    size_t nl = file_text.find('\n');
    std::string_view raw = file_text.substr(0, nl);
    file_text.remove_prefix(nl == std::string_view::npos ? file_text.size() : nl + 1);
    if (raw.ends_with('\r')) raw.remove_suffix(1);
    (void)g.impl_->add_line(raw);
  }
  g.impl_->finish();
  return g;
}

bool Gitignore::empty() const { return !impl_ || impl_->lines.empty(); }
const std::string& Gitignore::root() const { return impl_->root; }

Match Gitignore::matched(std::string_view path, bool is_dir) const {
  if (!impl_) return Match::None;  // moved from
  const Impl& m = *impl_;
  if (m.lines.empty()) return Match::None;

  if (path.starts_with("./")) path.remove_prefix(2);
  // A path that begins with the root is made relative to it; a bare name is
  // taken as relative already.
  const std::string& root = m.root;
  if (root != "." && !root.empty() && has_slash(path) && path.starts_with(root) &&
      (root.back() == '/' || path.size() == root.size() || path[root.size()] == '/')) {
    path.remove_prefix(root.size());
    while (path.starts_with('/')) path.remove_prefix(1);
  }
  if (path.empty()) return Match::None;

  size_t slash = path.rfind('/');
  std::string_view base = slash == std::string_view::npos ? path : path.substr(slash + 1);

  int64_t best = -1;
  auto consider_list = [&](const std::vector<uint32_t>& v) {
    for (uint32_t line : v) {
      if (line <= best) return;
      if (m.counts(line, is_dir)) {
        best = line;
        return;
      }
    }
  };
  auto lookup = [&](const IndexMap& map, const LengthFilter& lengths, std::string_view key) {
    if (!lengths.may_hold(key.size())) return;
    if (auto it = map.find(key); it != map.end()) consider_list(it->second);
  };
  lookup(m.exact, m.exact_lengths, path);
  lookup(m.base_names, m.base_name_lengths, base);
  if (!m.extensions.empty()) {
    size_t dot = base.rfind('.');
    if (dot != std::string_view::npos)
      lookup(m.extensions, m.extension_lengths, base.substr(dot + 1));
  }
  for (const Affix& a : m.base_suffixes) {
    if (a.line <= best) break;
    if (finishes(base, a.text) && m.counts(a.line, is_dir)) best = a.line;
  }
  for (const Affix& a : m.base_prefixes) {
    if (a.line <= best) break;
    if (begins(base, a.text) && m.counts(a.line, is_dir)) best = a.line;
  }
  for (const Affix& a : m.path_prefixes) {
    if (a.line <= best) break;
    if (begins(path, a.text) && m.counts(a.line, is_dir)) best = a.line;
  }
  consider_list(m.everything);
  for (const General& g : m.general) {
    if (g.line <= best) break;
    if (!m.counts(g.line, is_dir)) continue;
    std::string_view subject = g.base_name_only ? base : path;
    if (!begins(subject, g.prefix) || !finishes(subject, g.suffix)) continue;
    if (!g.required.empty() && subject.find(g.required) == std::string_view::npos) continue;
    if (g.pattern.matches_from(g.first, subject)) best = g.line;
  }
  if (best < 0) return Match::None;
  return m.lines[best].negated ? Match::Whitelist : Match::Ignore;
}

}  // namespace bv::ignore
