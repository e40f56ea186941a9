/*
 * Checks the exact message of each configuration error alternative. It also checks the escaping of
 * control characters in paths, keys and labels.
 */
#include "config/config_error.h"

#include <gtest/gtest.h>

namespace bv {
namespace {

// The UnknownKey case lists the known keys in kToolKeys order. The UnknownRule case appends the
// shipping rule list after the entry as written.
TEST(ConfigError, EveryKindRendersItsText) {
  // Each case pairs a constructed error with its full expected text. ConfigError's implicit
  // constructor lets InFile and MixedSources values stand in the list directly.
  struct Case {
    ConfigError error;
    std::string text;
  } cases[] = {
      {ConfigError::InFile{"/p/pyproject.toml", ConfigError::Read{"Permission denied"}},
       "could not read /p/pyproject.toml: Permission denied"},
      {ConfigError::InFile{"/p/pyproject.toml", ConfigError::Parse{"TOML parse error\n  |\n"}},
       "could not parse /p/pyproject.toml: TOML parse error\n  |\n"},
      {ConfigError::InFile{"/p/pyproject.toml", ConfigError::UnknownKey{"colour"}},
       "unknown key `colour` in [tool.brevander] of /p/pyproject.toml (known keys: ignore, "
       "exclude, comment-max-volume, docstring-max-volume)"},
      {ConfigError::InFile{"/p/pyproject.toml",
                           ConfigError::BadValue{"exclude", "expected an array"}},
       "`exclude` in [tool.brevander] of /p/pyproject.toml: expected an array"},
      {ConfigError::InFile{"/p/pyproject.toml", ConfigError::UnknownRule{"BVR004"}},
       "`ignore` in [tool.brevander] of /p/pyproject.toml names `BVR004`, which is not a "
       "brevander rule (shipping rules: BVR001, BVR002, BVR003)"},
      {ConfigError::MixedSources{.first = "a",
                                 .first_label = "/a/pyproject.toml",
                                 .other = "b",
                                 .other_label = "defaults: no pyproject.toml"},
       "check paths a (/a/pyproject.toml) and b (defaults: no pyproject.toml) resolve to "
       "different configuration sources; select paths under one pyproject.toml or run separate "
       "checks"},
      // Values are shown on their line: control characters escaped, except
      // in a TOML reader's text, which keeps its line breaks.
      {ConfigError::InFile{"/p\t/pyproject.toml", ConfigError::UnknownKey{"k\r"}},
       "unknown key `k\\r` in [tool.brevander] of /p\\t/pyproject.toml (known keys: ignore, "
       "exclude, comment-max-volume, docstring-max-volume)"},
      {ConfigError::MixedSources{.first = "a\x1b",
                                 .first_label = "/a\n/pyproject.toml",
                                 .other = "b\x7f",
                                 .other_label = "defaults: no pyproject.toml"},
       "check paths a\\x1b (/a\\n/pyproject.toml) and b\\x7f (defaults: no pyproject.toml) "
       "resolve to different configuration sources; select paths under one pyproject.toml or "
       "run separate checks"},
  };
  // The Parse case keeps its raw line breaks. The last two cases show tab, carriage return,
  // newline, escape and delete written as \t, \r, \n, \x1b and \x7f. Together they cover both
  // sides of the escaping rule.
  for (const Case& c : cases) EXPECT_EQ(c.error.text(), c.text);
}

}  // namespace
}  // namespace bv
