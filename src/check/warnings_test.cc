/*
 * Tests the marker and skipped-file warnings against literal expected texts, using limits to build
 * configurations that differ only in their volume limits and ignore lists.
 */
#include "check/warnings.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace bv {
namespace {

// Only the two volume limits and the ignore list are set; every other field keeps ToolConfig's
// default.
ToolConfig limits(uint64_t comment_max, uint64_t docstring_max, std::vector<RuleCode> ignore = {}) {
  ToolConfig c;
  c.comment_max_volume = comment_max;
  c.docstring_max_volume = docstring_max;
  c.ignore = std::move(ignore);
  return c;
}

TEST(MarkerWarnings, OnlyForBlocksThatCountForSomeRule) {
  auto with = [](ProseKind kind, uint32_t first, uint32_t last, int words,
                 std::vector<std::string> pieces) {
    ProseBlock b;
    b.path = "p.py";
    b.kind = kind;
    b.first_line = first;
    b.last_line = last;
    b.set_word_count(uint64_t(words));
    b.marker = OptOutMarker({}, std::move(pieces), false);
    return b;
  };
  // Under limits(10, 20) the expectations show which blocks count: the eleven-word comment is over
  // 10, the eleven-word docstring under 20, and the two-line eight-word comments count while the
  // seven-word one does not.
  std::vector<ProseBlock> blocks = {
      with(ProseKind::comment, 5, 5, 7, {"bvr001"}),        // short, one line: nothing
      with(ProseKind::comment, 5, 5, 11, {"BVR004", "X"}),  // over the comment limit
      with(ProseKind::docstring, 9, 9, 11, {"d"}),          // under the docstring limit
      with(ProseKind::comment, 20, 21, 8, {"BVR1"}),        // two lines, eight words
      with(ProseKind::comment, 30, 31, 7, {"no"}),          // two lines, seven words
      with(ProseKind::comment, 40, 41, 8, {"\x1b[2J"}),     // shown, never sent
  };
  auto line = [](int n, const char* piece) {
    return fmt::format(
        "warning: p.py:{}: `{}` in an opt-out marker is not a rule code; it silences nothing", n,
        piece);
  };
  // Blocks starting at 5, 20 and 40 are reported at 4, 19 and 39, and the escape byte comes out as
  // the visible text \x1b.
  EXPECT_EQ(marker_warnings(blocks, limits(10, 20)),
            (std::vector<std::string>{line(4, "BVR004"), line(4, "X"), line(19, "BVR1"),
                                      line(39, "\\x1b[2J")}));

  // With the comment rule ignored, only the eight-word test is left.
  EXPECT_EQ(marker_warnings(blocks, limits(10, 20, {RuleCode::BVR001, RuleCode::BVR003})),
            (std::vector<std::string>{line(19, "BVR1"), line(39, "\\x1b[2J")}));
}

// A marker piece of any length is quoted cut, its invisible characters shown.
TEST(MarkerWarnings, LongAndInvisiblePiecesAreShownSafely) {
  ProseBlock b;
  b.path = "p.py";
  b.kind = ProseKind::comment;
  b.first_line = 2;
  b.last_line = 3;
  // Two hundred words puts the block far over the comment limit of 10, so its marker is warned
  // about.
  b.set_word_count(200);
  // The piece is a direction mark, 99 a's, 100000 m's and 100 z's; the expected text keeps the
  // escaped mark and the a's, an ellipsis, then the z's, dropping every m.
  const std::string a(99, 'a'), z(100, 'z');
  b.marker = OptOutMarker({}, {"\u202e" + a + std::string(100000, 'm') + z}, false);
  EXPECT_EQ(marker_warnings(std::vector{b}, limits(10, 20)),
            (std::vector<std::string>{"warning: p.py:1: `\\u202e" + a + "\u2026" + z +
                                      "` in an opt-out marker is not a rule code; it silences "
                                      "nothing"}));
}

TEST(SkippedFilesWarnings, SortedListThenTheIncompleteSetNote) {
  // The path holding a newline must come out escaped on one line and, so escaped, sort before
  // b.py.
  std::vector<SkippedFile> skipped = {{"b.py", "could not read b.py: x"},
                                      {"a\nforged.py", "not a regular file"}};
  const std::string note =
      "warning: BVR003 was computed over an incomplete set of files; a missing file makes a "
      "different cluster graph, not the same clusters minus a file";
  EXPECT_EQ(skipped_files_warnings(skipped, limits(1, 1)),
            (std::vector<std::string>{"warning: 2 file(s) skipped:\n"
                                      "  a\\nforged.py: not a regular file\n"
                                      "  b.py: could not read b.py: x",
                                      note}));
  // Ignoring BVR003 drops only the note, leaving the single list warning.
  EXPECT_EQ(skipped_files_warnings(skipped, limits(1, 1, {RuleCode::BVR003})).size(), 1u);
  // No skipped files means no warning at all.
  EXPECT_TRUE(skipped_files_warnings({}, limits(1, 1)).empty());
}

}  // namespace
}  // namespace bv
