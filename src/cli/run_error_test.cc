/*
 * Tests the rendered text of every RunError kind and which errors count as a broken pipe. The
 * usage and stdout-write kinds are formatted here, while config and select errors must come
 * through with their own text unchanged, with control characters escaped in each.
 */
#include "cli/run_error.h"

#include <gtest/gtest.h>

namespace bv {
namespace {

// The command line's and the output's own texts, and each library's text
// passed through unchanged.
TEST(RunError, EveryKindRendersItsText) {
  // Each case pairs an error with the exact message that follows "error: " on standard error.
  struct Case {
    RunError error;
    std::string text;
  } cases[] = {
      {RunError::Usage{"unknown option `-x`"},
       "unknown option `-x`\n\nRun `brevander --help` for the full grammar."},
      {RunError::StdoutWrite{"No space left on device", false},
       "could not write to stdout: No space left on device"},
      {ConfigError(
           ConfigError::InFile{"/p/pyproject.toml", ConfigError::Parse{"TOML parse error\n  |\n"}}),
       "could not parse /p/pyproject.toml: TOML parse error\n  |\n"},
      {ConfigError(ConfigError::MixedSources{.first = "a",
                                             .first_label = "/a/pyproject.toml",
                                             .other = "b",
                                             .other_label = "defaults: no pyproject.toml"}),
       "check paths a (/a/pyproject.toml) and b (defaults: no pyproject.toml) resolve to "
       "different configuration sources; select paths under one pyproject.toml or run separate "
       "checks"},
      {SelectError(SelectError::NoSuchPath{"a\n\x1b[2Jb.py"}),
       "a\\n\\x1b[2Jb.py: no such file or directory"},
      {SelectError(SelectError::Walk{"src", "Too many open files"}),
       "could not walk src: Too many open files"},
      // Values are shown on their line, control characters escaped.
      {RunError::Usage{"unknown option `-\x1b`"},
       "unknown option `-\\x1b`\n\nRun `brevander --help` for the full grammar."},
      {RunError::StdoutWrite{"odd\nerror", false}, "could not write to stdout: odd\\nerror"},
  };
  // Compared whole, so a change to spacing, the help pointer or escaping shows up as a failing
  // case.
  for (const Case& c : cases) EXPECT_EQ(c.error.text(), c.text);
}

TEST(RunError, OnlyAWriteToAVanishedReaderIsABrokenPipe) {
  EXPECT_TRUE(RunError(RunError::StdoutWrite{"Broken pipe", true}).is_broken_pipe());
  EXPECT_FALSE(RunError(RunError::StdoutWrite{"No space left on device", false}).is_broken_pipe());
  // A walk error whose reason reads "Broken pipe" is still not one: only the flag on a StdoutWrite
  // counts, so such a run still exits 2.
  EXPECT_FALSE(RunError(SelectError(SelectError::Walk{"src", "Broken pipe"})).is_broken_pipe());
}

}  // namespace
}  // namespace bv
