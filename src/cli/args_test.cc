/*
 * Tests parse_args: a table of usage messages, the fixed commands, how check keeps its paths and
 * format, and the hint a usage error's text carries.
 */
#include "cli/args.h"

#include <gtest/gtest.h>

namespace bv {
namespace {

// Success yields "<ok>", which no error row expects, so an accepted row fails visibly; an error
// that is not Usage fails the EXPECT_NE and yields an empty string.
std::string usage_of(std::vector<std::string> args) {
  auto r = parse_args(args);
  if (r) return "<ok>";
  const auto* usage = std::get_if<RunError::Usage>(&r.error().kind);
  EXPECT_NE(usage, nullptr);
  return usage ? usage->message : std::string();
}

TEST(ParseArgs, UsageErrors) {
  struct Case {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{}, "expected a subcommand"},
      {{"\xFF"}, "argument is not valid UTF-8: \xEF\xBF\xBD"},
      {{"Check"}, "unknown subcommand `Check`"},
      {{"--format"}, "unknown subcommand `--format`"},
      {{""}, "unknown subcommand ``"},
      {{"--version", "a", "b"}, "`--version` takes no other arguments; got `a`"},
      {{"-V", "x"}, "`-V` takes no other arguments; got `x`"},
      {{"--rules", "--rules"}, "`--rules` takes no other arguments; got `--rules`"},
      {{"--rules", "\xC3"}, "argument is not valid UTF-8: \xEF\xBF\xBD"},
      {{"check"}, "check needs a path"},
      {{"check", "--format", "json"}, "check needs a path"},
      {{"check", "a.py", "--format"}, "`--format` needs a value"},
      {{"check", "a.py", "--format", "--help"},
       "unknown format `--help`; expected `text` or `json`"},
      {{"check", "a.py", "--format="}, "unknown format ``; expected `text` or `json`"},
      {{"check", "a.py", "--format=JSON"}, "unknown format `JSON`; expected `text` or `json`"},
      {{"check", "a.py", "--format", "text", "--format=text"},
       "`--format` was given more than once; it takes exactly one value"},
      {{"check", "a.py", "--format", "text", "--format=xml"},
       "unknown format `xml`; expected `text` or `json`"},
      {{"check", "--bogus", "--help"}, "unknown option `--bogus`"},
      {{"check", "-V"}, "unknown option `-V`"},
      {{"check", "-"}, "unknown option `-`"},
      {{"check", "--"}, "unknown option `--`"},
      {{"check", "--formatjson"}, "unknown option `--formatjson`"},
      {{"check", "-x.py"}, "unknown option `-x.py`"},
      // Every check argument is checked for UTF-8 before any is interpreted.
      {{"check", "--bogus", "\xFF"}, "argument is not valid UTF-8: \xEF\xBF\xBD"},
  };
  // PrintToString names the failing row's arguments in the failure message.
  for (const auto& c : cases)
    EXPECT_EQ(usage_of(c.args), c.message) << ::testing::PrintToString(c.args);
}

TEST(ParseArgs, FixedCommands) {
  // Help as the first argument wins over an invalid byte and an unknown option after it.
  EXPECT_TRUE(std::holds_alternative<HelpCommand>(*parse_args({"-h", "\xFF", "--bogus"})));
  EXPECT_TRUE(std::holds_alternative<HelpCommand>(*parse_args({"--help"})));
  // Inside check, help after a path still returns before the unknown option that follows it is
  // read.
  EXPECT_TRUE(std::holds_alternative<HelpCommand>(*parse_args({"check", "a.py", "--help", "--x"})));
  EXPECT_TRUE(std::holds_alternative<VersionCommand>(*parse_args({"-V"})));
  EXPECT_TRUE(std::holds_alternative<RulesCommand>(*parse_args({"--rules"})));
}

TEST(ParseArgs, CheckKeepsPathsAsTyped) {
  // The format is given before, between and after the paths; each time the paths keep their order,
  // the empty path and the repeated a.py.
  for (auto args :
       std::vector<std::vector<std::string>>{{"check", "--format", "json", "a.py", "", "a.py"},
                                             {"check", "a.py", "--format=json", "", "a.py"},
                                             {"check", "a.py", "", "a.py", "--format", "json"}}) {
    auto r = parse_args(args);
    ASSERT_TRUE(r);
    auto& c = std::get<CheckCommand>(*r);
    EXPECT_EQ(c.paths, (std::vector<std::string>{"a.py", "", "a.py"}));
    EXPECT_EQ(c.format, OutputFormat::json);
  }
  // "./-x.py" does not start with a dash, so it is a path, and with no --format the format stays
  // text.
  auto r = parse_args({"check", "./-x.py"});
  EXPECT_EQ(std::get<CheckCommand>(*r).format, OutputFormat::text);
}

// text() adds a blank line and the help hint after a usage message.
TEST(RunError, UsageTextHasHint) {
  EXPECT_EQ(RunError(RunError::Usage{"unknown option `-x`"}).text(),
            "unknown option `-x`\n\nRun `brevander --help` for the full grammar.");
}

}  // namespace
}  // namespace bv
