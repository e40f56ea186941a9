/*
 * Tests measure_volume with blocks and configs built by two helpers. It covers the strict
 * word-limit boundary for both kinds, the message and location of a finding, and how ignore and
 * opt-out markers only remove findings.
 */
#include "rules/volume/volume.h"

#include <gtest/gtest.h>

namespace bv {
namespace {

ProseBlock block(ProseKind kind, size_t n, OptOutMarker marker = {}) {
  ProseBlock b;
  b.path = "src/app.py";
  b.kind = kind;
  b.first_line = 3;
  b.last_line = 9;
  b.set_word_count(n);
  b.marker = std::move(marker);
  return b;
}

// The cases change only the comment limit, so docstrings are always judged against the default of
// 200.
ToolConfig config(uint64_t comment_max = 150, uint64_t docstring_max = 200,
                  std::vector<RuleCode> ignore = {}) {
  ToolConfig c;
  c.comment_max_volume = comment_max;
  c.docstring_max_volume = docstring_max;
  c.ignore = std::move(ignore);
  return c;
}

TEST(MeasureVolume, OnlyCountsStrictlyOverTheLimitAreReported) {
  // Limits are strict: a count equal to the limit passes. A zero limit still passes a block of
  // zero words, since 0 is not above 0.
  struct Case {
    ProseKind kind;
    size_t words;
    uint64_t comment_max;
    bool reported;
  } cases[] = {
      {ProseKind::comment, 150, 150, false},   {ProseKind::comment, 151, 150, true},
      {ProseKind::docstring, 200, 150, false}, {ProseKind::docstring, 201, 150, true},
      {ProseKind::comment, 11, 10, true},      {ProseKind::comment, 1, 0, true},
      {ProseKind::comment, 0, 0, false},  // punctuation only: no normalised word
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << prose_kind_text(c.kind) << " of " << c.words);
    auto found = measure_volume(std::vector{block(c.kind, c.words)}, config(c.comment_max));
    ASSERT_EQ(found.size(), c.reported ? 1u : 0u);
    if (!c.reported) continue;
    const auto& detail = std::get<VolumeDetail>(found[0].detail);
    EXPECT_EQ(detail.words, c.words);
    EXPECT_EQ(detail.max_volume, c.kind == ProseKind::comment ? c.comment_max : 200u);
    EXPECT_EQ(found[0].code, c.kind == ProseKind::comment ? RuleCode::BVR001 : RuleCode::BVR002);
  }
}

TEST(MeasureVolume, MessageNamesPlaceCountAndLimit) {
  auto found = measure_volume(std::vector{block(ProseKind::comment, 57)}, config(50));
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(finding_message(found[0]),
            "src/app.py:3-9: BVR001 comment is 57 words long, over the 50-word limit \u2014 "
            "shorten it, or mark it with `# !BVR001` on the line above it");
  EXPECT_EQ(found[0].location, (Location{"src/app.py", 3, 9, ProseKind::comment}));
}

TEST(MeasureVolume, IgnoreAndMarkersOnlySubtract) {
  // These markers name only BVR001, every rule, and only an unrecognised code; the unrecognised
  // code silences nothing.
  OptOutMarker names_001{{RuleCode::BVR001}, {}, false};
  OptOutMarker names_003{{RuleCode::BVR003}, {}, false};
  OptOutMarker all{{}, {}, true};
  OptOutMarker unknown{{}, {"BVR999"}, false};
  std::vector<ProseBlock> blocks = {
      block(ProseKind::comment, 151, names_001),    // silenced
      block(ProseKind::comment, 151, all),          // silenced
      block(ProseKind::docstring, 201, names_001),  // other rule named: measured
      block(ProseKind::docstring, 201, names_003),  // measured
      block(ProseKind::comment, 151, unknown),      // as if unmarked
  };
  auto codes = [](const std::vector<Finding>& f) {
    std::vector<RuleCode> out;
    for (const Finding& x : f) out.push_back(x.code);
    return out;
  };
  // The first two comments are silenced by their markers, and the rest come back in block order.
  EXPECT_EQ(codes(measure_volume(blocks, config())),
            (std::vector{RuleCode::BVR002, RuleCode::BVR002, RuleCode::BVR001}));
  // An ignored rule reports nothing, whatever the markers say.
  EXPECT_EQ(codes(measure_volume(blocks, config(150, 200, {RuleCode::BVR001}))),
            (std::vector{RuleCode::BVR002, RuleCode::BVR002}));
  // No blocks give no findings.
  EXPECT_TRUE(measure_volume({}, config()).empty());
}

}  // namespace
}  // namespace bv
