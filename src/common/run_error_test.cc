/*
 * Checks the message of every RunError kind, including each ConfigError fault, and which errors
 * count as a broken pipe. The message checks form a table of an error paired with its expected
 * text, and the table is compared case by case.
 */
#include "common/run_error.h"

#include <gtest/gtest.h>

namespace bv {
namespace {

TEST(RunError, EveryKindRendersItsText) {
  struct Case {
    // Each case is built from a kind struct or a ConfigError through RunError's implicit
    // constructor, so it names only its kind.
    RunError error;
    // The whole expected message, without the "error: " prefix printed before it.
    std::string text;
  } cases[] = {
      {RunError::Usage{"unknown option `-x`"},
       "unknown option `-x`\n\nRun `brevander --help` for the full grammar."},
      {ConfigError{"/p/pyproject.toml", ConfigError::Read{"Permission denied"}},
       "could not read /p/pyproject.toml: Permission denied"},
      {ConfigError{"/p/pyproject.toml", ConfigError::Parse{"TOML parse error\n  |\n"}},
       "could not parse /p/pyproject.toml: TOML parse error\n  |\n"},
      {ConfigError{"/p/pyproject.toml", ConfigError::UnknownKey{"colour"}},
       "unknown key `colour` in [tool.brevander] of /p/pyproject.toml (known keys: ignore, "
       "exclude, comment-max-volume, docstring-max-volume)"},
      {ConfigError{"/p/pyproject.toml", ConfigError::BadValue{"exclude", "expected an array"}},
       "`exclude` in [tool.brevander] of /p/pyproject.toml: expected an array"},
      {ConfigError{"/p/pyproject.toml", ConfigError::UnknownRule{"BVR004"}},
       "`ignore` in [tool.brevander] of /p/pyproject.toml names `BVR004`, which is not a "
       "brevander rule (shipping rules: BVR001, BVR002, BVR003)"},
      {RunError::NoSuchPath{"gone.py"}, "gone.py: no such file or directory"},
      {RunError::NotPython{"notes.txt"}, "notes.txt: not a Python source file"},
      {RunError::MixedSources{.first = "a",
                              .first_label = "/a/pyproject.toml",
                              .other = "b",
                              .other_label = "defaults: no pyproject.toml"},
       "check paths a (/a/pyproject.toml) and b (defaults: no pyproject.toml) resolve to "
       "different configuration sources; select paths under one pyproject.toml or run separate "
       "checks"},
      {RunError::Walk{"src", "Too many open files"}, "could not walk src: Too many open files"},
      {RunError::StdoutWrite{"No space left on device", false},
       "could not write to stdout: No space left on device"},
      // Values are shown on their line: control characters escaped, except
      // in a TOML reader's text, which keeps its line breaks.
      {RunError::NoSuchPath{"a\n\x1b[2Jb.py"}, "a\\n\\x1b[2Jb.py: no such file or directory"},
      {ConfigError{"/p\t/pyproject.toml", ConfigError::UnknownKey{"k\r"}},
       "unknown key `k\\r` in [tool.brevander] of /p\\t/pyproject.toml (known keys: ignore, "
       "exclude, comment-max-volume, docstring-max-volume)"},
  };
  // EXPECT_EQ does not stop the test, so every mismatching case is reported, not just the first.
  for (const Case& c : cases) EXPECT_EQ(c.error.text(), c.text);
}

// Only a StdoutWrite whose broken_pipe flag is set counts; the flag decides, not the error text.
TEST(RunError, OnlyAWriteToAVanishedReaderIsABrokenPipe) {
  EXPECT_TRUE(RunError(RunError::StdoutWrite{"Broken pipe", true}).is_broken_pipe());
  // Same kind with the flag clear: a full disk remains an error to report.
  EXPECT_FALSE(RunError(RunError::StdoutWrite{"No space left on device", false}).is_broken_pipe());
  // A different kind whose text says Broken pipe still is no broken pipe, since the kind is
  // checked before the flag.
  EXPECT_FALSE(RunError(RunError::Walk{"src", "Broken pipe"}).is_broken_pipe());
}

}  // namespace
}  // namespace bv
