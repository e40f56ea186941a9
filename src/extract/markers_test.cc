/*
 * Tests parse_marker, is_near_marker, the copying of OptOutMarker and attach_markers, mostly as
 * tables of lines and expected results.
 */
#include "extract/markers.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

namespace bv {
namespace {

using R = RuleCode;

// One row of the table: the line, whether it parses as a marker, and, when it does, the expected
// codes, unrecognised pieces and `all` flag, which default to empty or false.
struct MarkerCase {
  const char* line;
  bool marker;
  std::vector<RuleCode> codes = {};
  std::vector<std::string> unrecognised = {};
  bool all = false;
};

TEST(ParseMarker, Forms) {
  // The rows cover White_Space forms (tab, U+3000, stacked byte order marks), empty and duplicate
  // pieces, and lower-case or short codes that pass the gate but are unrecognised. They also cover
  // shapes rejected outright: no space after `#`, no `!`, a non-code first piece, and a marker
  // after code.
  const MarkerCase cases[] = {
      {"# !BVR001", true, {R::BVR001}},
      {"# !BVR001,BVR003 reason given", true, {R::BVR001, R::BVR003}},
      {"# !BVR001, BVR002", true, {R::BVR001}},  // the list ends at White_Space
      {"# ! BVR001", true, {R::BVR001}},
      {"    #\t!BVR002", true, {R::BVR002}},
      {"\xEF\xBB\xBF\xEF\xBB\xBF# !BVR003", true, {R::BVR003}},
      {"#\u3000!BVR001", true, {R::BVR001}},
      {"# !BVR*", true, {}, {}, true},
      {"# !BVR001,BVR*", true, {R::BVR001}, {}, true},
      {"# !,,BVR002,,BVR002", true, {R::BVR002, R::BVR002}},
      {"# !bvr001", true, {}, {"bvr001"}},
      {"# !BVR004,HTTP2,BVR001", true, {R::BVR001}, {"BVR004", "HTTP2"}},
      {"# !BVR1", true, {}, {"BVR1"}},
      {"# !bvr*", false},
      {"#!BVR001", false},
      {"# BVR001", false},
      {"# !HTTP2 is mandatory", false},
      {"# !BVR", false},
      {"# !BVR01x", false},
      {"# !", false},
      {"#", false},
      {"", false},
      {"x = 1  # !BVR001", false},
  };
  for (const MarkerCase& c : cases) {
    std::optional<OptOutMarker> m = parse_marker(c.line);
    // An ASSERT returns from the whole test at the first row whose marker-or-not result differs,
    // so the content checks never read an absent marker.
    ASSERT_EQ(m.has_value(), c.marker) << c.line;
    if (!m) continue;
    EXPECT_TRUE(std::ranges::equal(m->codes(), c.codes)) << c.line;
    EXPECT_TRUE(std::ranges::equal(m->unrecognised(), c.unrecognised)) << c.line;
    EXPECT_EQ(m->all(), c.all) << c.line;
  }
}

// A marker's lists live behind a pointer: copies must own theirs.
TEST(OptOutMarker, CopiesKeepTheirListsAfterTheOriginalGoes) {
  // "x" becomes unrecognised and `BVR*` sets the flag, so every part of the lists is tested for
  // copying.
  std::optional<OptOutMarker> m = parse_marker("# !BVR003,x,BVR*");
  ASSERT_TRUE(m.has_value());
  OptOutMarker copy = *m;
  m.reset();
  OptOutMarker assigned;
  assigned = copy;
  // Assigning an empty marker to `copy` must leave `assigned` untouched, which holds only if the
  // two hold separate lists.
  copy = OptOutMarker();
  EXPECT_TRUE(copy.empty());
  EXPECT_FALSE(copy.names(RuleCode::BVR003));
  EXPECT_TRUE(std::ranges::equal(assigned.codes(), std::vector{RuleCode::BVR003}));
  EXPECT_TRUE(std::ranges::equal(assigned.unrecognised(), std::vector<std::string>{"x"}));
  EXPECT_TRUE(assigned.all());
  // BVR001 is not listed, but names answers true because `all` is set.
  EXPECT_TRUE(assigned.names(RuleCode::BVR001));
}

// Near misses: a missing space after `#`, a star or bare `bv` after `!`, and a code written
// anywhere after `#`. The rows also cover the `noqa` form and the case rules of its two words.
TEST(IsNearMarker, LooksLikeAFailedMarker) {
  struct Case {
    const char* line;
    bool near;
  } cases[] = {
      {"#!BVR001", true},
      {"# !bvr*", true},
      {"# !bv", true},
      {"# ! Bv,x", true},
      {"# !b", false},
      {"# !HTTP2 is mandatory", false},
      {"# see BVR001 for why", true},
      {"#todo: bvr2", true},
      {"# brevander: noqa", true},
      {"#brevander :  NoQa-ish", true},
      {"# Brevander: noqa", false},
      {"# brevander noqa", false},
      {"# plain comment", false},
      {"x = 1  # BVR001", false},
      {"", false},
      {"\xEF\xBB\xBF  #bvr*", true},
  };
  for (const Case& c : cases) EXPECT_EQ(is_near_marker(c.line), c.near) << c.line;
}

ProseBlock block(ProseKind kind, uint32_t first, uint32_t last) {
  ProseBlock b;
  b.path = "p.py";
  b.kind = kind;
  b.first_line = first;
  b.last_line = last;
  return b;
}

// The text must match attach_markers' message byte for byte, with the path fixed to the helper's
// "p.py".
std::string near_warning(int line) {
  return fmt::format(
      "warning: p.py:{}: this is not an opt-out marker and silences nothing; the form is "
      "`# !BVR001` \u2014 `# !BVR001,BVR002` for several, `# !BVR*` for all",
      line);
}

TEST(AttachMarkers, ReadsTheLineDirectlyAboveAndWarnsAboutNearMisses) {
  std::string_view text =
      "# !BVR001\n"           // 1
      "# first\n"             // 2: block A, marked
      "# !BVR002\n"           // 3
      "\n"                    // 4
      "# second\n"            // 5: block B, blank line above
      "x = 1\n"               // 6
      "# see BVR003\n"        // 7: near miss above a docstring that opens on 8
      "'''see bvr003'''\r\n"  // 8: also the first line of a comment block (same line)
      "#!BVR001\r"            // 9: lone \r ends the line
      "# third\n";            // 10
  LineIndex index(text);
  std::vector<ProseBlock> blocks = {
      block(ProseKind::docstring, 1, 2), block(ProseKind::comment, 2, 2),
      block(ProseKind::comment, 5, 5),   block(ProseKind::docstring, 8, 8),
      block(ProseKind::comment, 7, 8),   block(ProseKind::comment, 10, 10),
  };
  std::vector<std::string> warnings = attach_markers(blocks, SourceLines(text, index), "p.py");
  EXPECT_TRUE(blocks[0].marker.empty());  // line 1 has nothing above it
  EXPECT_TRUE(std::ranges::equal(blocks[1].marker.codes(), std::vector{RuleCode::BVR001}));
  EXPECT_TRUE(blocks[2].marker.empty());
  EXPECT_TRUE(blocks[3].marker.empty());
  EXPECT_TRUE(blocks[4].marker.empty());
  EXPECT_TRUE(blocks[5].marker.empty());
  EXPECT_EQ(warnings,
            (std::vector<std::string>{near_warning(7), near_warning(7), near_warning(9)}));
}

}  // namespace
}  // namespace bv
