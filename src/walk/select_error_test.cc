/*
 * Checks SelectError::text for each kind: a fixed message around the command-line path, a
 * ConfigError rendered by its own text, and control characters in paths and system words escaped
 * as backslash sequences.
 */
#include "walk/select_error.h"

#include <gtest/gtest.h>

namespace bv {
namespace {

TEST(SelectError, EveryKindRendersItsText) {
  struct Case {
    SelectError error;
    std::string text;
  } cases[] = {
      {SelectError::NoSuchPath{"gone.py"}, "gone.py: no such file or directory"},
      {SelectError::NotPython{"notes.txt"}, "notes.txt: not a Python source file"},
      {SelectError::Walk{"src", "Too many open files"}, "could not walk src: Too many open files"},
      {ConfigError::InFile{"/p/pyproject.toml",
                           ConfigError::BadValue{"exclude", "expected an array"}},
       "`exclude` in [tool.brevander] of /p/pyproject.toml: expected an array"},
      // Values are shown on their line, control characters escaped.
      {SelectError::NoSuchPath{"a\n\x1b[2Jb.py"}, "a\\n\\x1b[2Jb.py: no such file or directory"},
      {SelectError::NotPython{"a\rb.txt"}, "a\\rb.txt: not a Python source file"},
      {SelectError::Walk{"s\trc", "bad\x1b"}, "could not walk s\\trc: bad\\x1b"},
  };
  // Each case compares the whole message exactly, so any change of wording fails here.
  for (const Case& c : cases) EXPECT_EQ(c.error.text(), c.text);
}

}  // namespace
}  // namespace bv
