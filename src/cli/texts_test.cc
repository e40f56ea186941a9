/*
 * Checks the fixed texts against their exact form: the rule table line for line, and the help and
 * version texts by their fixed parts. The help text must open with its title and usage, hold the
 * table indented under "Rules:", and end on its last line.
 */
#include "cli/texts.h"

#include <gtest/gtest.h>

namespace bv {
namespace {

constexpr const char* kRulesLines =
    "BVR001  Released     A comment run longer than its word limit\n"
    "BVR002  Released     A docstring longer than its word limit\n"
    "BVR003  Released     One explanation repeated across comments and docstrings, reported "
    "once with every place it appears\n";

TEST(Texts, RulesTable) { EXPECT_EQ(rules_text(), kRulesLines); }

TEST(Texts, HelpEmbedsIndentedRulesUnderRulesHeading) {
  std::string help = help_text();
  EXPECT_TRUE(help.starts_with("brevander \u2014 a prose budget linter for Python.\n\nUsage:\n"));
  // Opening with "\n" and running into the words after the table proves that the heading stands on
  // a line of its own and that one blank line follows the last rule.
  std::string block = "\nRules:\n"
                      "  BVR001  Released     A comment run longer than its word limit\n"
                      "  BVR002  Released     A docstring longer than its word limit\n"
                      "  BVR003  Released     One explanation repeated across comments and "
                      "docstrings, reported once with every place it appears\n"
                      "\n  The limits are";
  EXPECT_NE(help.find(block), std::string::npos);
  EXPECT_TRUE(help.ends_with("it carries `complete` and `skipped`.\n"));
}

TEST(Texts, VersionLine) {
  std::string v = version_text();
  // Only the prefix and the closing parenthesis are checked, since the date between them depends
  // on the commit the build came from.
  EXPECT_TRUE(v.starts_with("brevander 0.5.5 (")) << v;
  EXPECT_TRUE(v.ends_with(")"));
}

}  // namespace
}  // namespace bv
