/*
 * Tests normalize_exclude_entry's accepted shapes against the exact glob produced and its refusals
 * against the exact message. It then tests sets built from normalised globs against absolute and
 * relative paths, plus an empty set, a failing set and a root at "/". The `build` helper uses
 * /proj/pyproject.toml by default, so /proj is the root in most cases.
 */
#include "config/exclude.h"

#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace bv {
namespace {

// One accepted entry and the glob it must normalise to.
struct Normalized {
  std::string_view entry, glob;
};

TEST(NormalizeExcludeEntry, AnchoringShapes) {
  // Cases such as "..a" and "a/..." are kept because only a whole ".." segment is refused. "a/!x"
  // is kept because only a leading '!' is refused. "{build,dist}/" gains a leading '/' from its
  // trailing slash.
  for (const Normalized& c : std::vector<Normalized>{
           {"vendor", "vendor"},
           {"vendor/", "/vendor/"},
           {"./vendor", "/vendor"},
           {"./vendor/", "/vendor/"},
           {".//vendor//", "/vendor/"},
           {"tests/fixtures", "tests/fixtures"},
           {"a//b/./c", "a/b/c"},
           {"  vendor\t", "vendor"},
           {"\xe3\x80\x80vendor\xc2\xa0", "vendor"},  // U+3000 and U+00A0 are white space
           {"..a", "..a"},
           {"a/...", "a/..."},
           {"a/!x", "a/!x"},
           {"#generated", "#generated"},
           {"*.py[co]", "*.py[co]"},
           {"{build,dist}/", "/{build,dist}/"},
       }) {
    auto got = normalize_exclude_entry(c.entry);
    ASSERT_TRUE(got.has_value()) << c.entry << ": " << got.error();
    EXPECT_EQ(*got, c.glob) << c.entry;
  }
}

// These builders repeat the production format strings word for word, so any change to a message
// must be made in both places.
TEST(NormalizeExcludeEntry, RefusalMessages) {
  const std::string empty = "an empty glob would exclude the whole tree; remove the entry instead";
  auto names_nothing = [](std::string_view e) {
    return fmt::format("`{}` names no path at all; an empty glob would exclude the whole tree", e);
  };
  auto leading_slash = [](std::string_view e, std::string_view advice) {
    return fmt::format(
        "`{}` is anchored with a leading `/`, which this tool does not accept because ruff's own "
        "reading of it depends on the shape; {}",
        e, advice);
  };
  auto backslash = [](std::string_view e) {
    return fmt::format(
        "`{}` contains a backslash, which is not a path separator here: globs are matched with "
        "`/` on every platform, and `\\` is read as an escape, so this entry would silently "
        "exclude nothing. Write `/` instead. (This also refuses `\\!name`, the escape for a file "
        "literally called `!name`; name it with a glob that does not lead with the escape.)",
        e);
  };
  auto bang = [](std::string_view e) {
    return fmt::format(
        "`{}` starts with `!`, which would negate the exclusion into a no-op; `exclude` entries "
        "are exclusions already, and re-inclusion is not supported",
        e);
  };
  const std::string climbs =
      " escapes the directory of the configuration file with `..`, so no path this walk can "
      "reach will ever match it";
  struct Refused {
    std::string_view entry;
    std::string message;
  };
  // The order of checks shows here: "/" and "/../x" fail before the leading-'/' test, and "/!x"
  // fails that test before the '!' test. "\\!name" is refused for its backslash, since the glob
  // leads with '\\', not '!'.
  for (const Refused& c : std::vector<Refused>{
           {"", empty},
           {" \t\xe2\x80\x83", empty},
           {".", names_nothing(".")},
           {"./", names_nothing("./")},
           {"/", names_nothing("/")},
           {"//", names_nothing("//")},
           {" ./ ", names_nothing(" ./ ")},
           {"a/../b", "`a/../b`" + climbs},
           {"..", "`..`" + climbs},
           {"/../x", "`/../x`" + climbs},
           {"/vendor", leading_slash("/vendor", "write `./vendor` instead")},
           {"//vendor", leading_slash("//vendor", "write `./vendor` instead")},
           {"/./vendor", leading_slash("/./vendor", "write `./vendor` instead")},
           {" /vendor/ ", leading_slash(" /vendor/ ", "write `./vendor/` instead")},
           {"/!x", leading_slash("/!x", "remove it")},
           {"/a\\b", leading_slash("/a\\b", "remove it")},
           {"!x", bang("!x")},
           {"./!x", bang("./!x")},
           {"!x/", bang("!x/")},
           {"a\\b", backslash("a\\b")},
           {"\\!name", backslash("\\!name")},
           {"x[", "`x[` is not a valid glob: error parsing glob '!x[': unclosed character class; "
                  "missing ']'"},
           {" ./x[/ ", "` ./x[/ ` is not a valid glob: error parsing glob '!/x[/': unclosed "
                       "character class; missing ']'"},
           {"a{b", "`a{b` is not a valid glob: error parsing glob '!a{b': unclosed alternate "
                   "group; missing '}'"},
       }) {
    auto got = normalize_exclude_entry(c.entry);
    // `*got` is read only when a value is present, which is exactly when the assertion fails.
    ASSERT_FALSE(got.has_value()) << c.entry << " gave " << *got;
    EXPECT_EQ(got.error(), c.message) << c.entry;
  }
}

// On failure this records the error through EXPECT and returns a default ExcludeSet, which is
// empty and matches nothing. Later checks in the case then fail rather than crash.
ExcludeSet build(std::vector<std::string> globs, std::string config = "/proj/pyproject.toml") {
  ToolConfig cfg;
  cfg.exclude = std::move(globs);
  cfg.source.config_path = std::move(config);
  auto set = ExcludeSet::build(cfg);
  EXPECT_TRUE(set.has_value()) << (set ? "" : set.error().text());
  return set ? std::move(*set) : ExcludeSet();
}

// One entry, one path asked about, whether that path is a directory, and the expected answer.
struct Query {
  std::string_view entry;
  std::string_view path;
  bool is_dir;
  bool excluded;
};

TEST(ExcludeSet, MatchesAtTheConfigurationDirectory) {
  for (const Query& q : std::vector<Query>{
           {"vendor", "/proj/vendor", true, true},
           {"vendor", "/proj/src/vendor", true, true},
           {"vendor", "/proj/vendor", false, true},
           {"vendor", "src/vendor", true, true},
           {"vendor", "./vendor", true, true},
           {"./vendor", "/proj/vendor", true, true},
           {"./vendor", "/proj/vendor", false, true},
           {"./vendor", "/proj/src/vendor", true, false},
           {"vendor/", "/proj/vendor", true, true},
           {"vendor/", "/proj/vendor", false, false},
           {"vendor/", "/proj/src/vendor", true, false},
           {"./vendor/", "/proj/vendor", true, true},
           {"tests/fixtures", "/proj/tests/fixtures", true, true},
           {"tests/fixtures", "/proj/tests/fixtures", false, true},
           {"tests/fixtures", "/proj/pkg/tests/fixtures", true, false},
           {"./tests/fixtures", "/proj/tests/fixtures", false, true},
           {"#generated", "/proj/a/#generated", false, true},
           {"Vendor", "/proj/vendor", true, false},
           {"*.pyc", "/proj/a/b.pyc", false, true},
           {"vendor", "/proj/vendor/x.py", false, false},  // only the path itself
           {"vendor", "/other/vendor2", true, false},
           {"src/**", "/proj/src/a/b.py", false, true},
           {"src/**", "/proj/src", true, false},
       }) {
    auto glob = normalize_exclude_entry(q.entry);
    ASSERT_TRUE(glob.has_value()) << q.entry;
    // Each case builds its own one-glob set, so cases cannot affect each other.
    EXPECT_EQ(build({*glob}).matches(q.path, q.is_dir), q.excluded)
        << q.entry << " vs " << q.path << (q.is_dir ? " (dir)" : "");
  }
}

TEST(ExcludeSet, EmptyAndFailing) {
  ExcludeSet none = build({});
  EXPECT_TRUE(none.is_empty());
  EXPECT_FALSE(none.matches("/proj/anything", true));
  // One glob is enough to make a set non-empty.
  EXPECT_FALSE(build({"x"}).is_empty());

  ToolConfig bad;
  // "ok" compiles, so the whole-set failure is traced by the per-glob retry, and the message names
  // "y[" alone.
  bad.exclude = {"ok", "y["};
  bad.source.config_path = "/proj/pyproject.toml";
  auto set = ExcludeSet::build(bad);
  ASSERT_FALSE(set.has_value());
  // The prefix comes from ConfigError's text: the key, the table and the file shown by
  // display_bytes.
  EXPECT_EQ(set.error().text(),
            "`exclude` in [tool.brevander] of /proj/pyproject.toml: `y[` is not a valid glob: "
            "error parsing glob '!y[': unclosed character class; missing ']'");
}

TEST(ExcludeSet, RootAtFileSystemRoot) {
  // A config at "/pyproject.toml" roots the set at "/" rather than an empty string. The glob is
  // passed as written, already in normalised form.
  ExcludeSet set = build({"/vendor/"}, "/pyproject.toml");
  EXPECT_TRUE(set.matches("/vendor", true));
  EXPECT_FALSE(set.matches("/src/vendor", true));
}

}  // namespace
}  // namespace bv
