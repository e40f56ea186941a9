/*
 * Pins the exact text of the JSON report: an empty run, a run showing every member and both sort
 * orders, number and string formatting, and the splitting of long reports into pieces that join
 * back into the rendered whole.
 */
#include "report/json.h"

#include <gtest/gtest.h>

#include "report/json_writer.h"

namespace bv {
namespace {

TEST(JsonReport, CleanRun) {
  // Empty containers stay on the key's line as "[]", and complete is true because nothing was
  // skipped.
  EXPECT_EQ(render_json_report(RunReport{}), "{\n"
                                             "  \"schema_version\": \"2\",\n"
                                             "  \"complete\": true,\n"
                                             "  \"skipped\": [],\n"
                                             "  \"excluded\": [],\n"
                                             "  \"findings\": []\n"
                                             "}\n");
}

TEST(JsonReport, FullLayout) {
  Location a{"a.py", 1, 3, ProseKind::comment}, b{"b.py", 4, 4, ProseKind::docstring};
  RunReport r;
  // Expected order: bytewise by path and then by reason, so B.py first and the two a.py entries by
  // reason; "Vendor" sorts before "vendor" the same way, while findings keep their push order.
  r.skipped = {{"a.py", "r2"}, {"B.py", "r"}, {"a.py", "r1"}};
  r.excluded = {"vendor", "Vendor"};
  r.findings.push_back(Finding::for_volume(b, 201, 200));
  // The similarity 7/9 is rounded to 0.778 inside the message but written in full,
  // 0.7777777777777778, as the similarity number.
  r.findings.push_back(Finding::for_cluster(ClusterDetail{{a, b}, {a, b, 7.0 / 9}}));
  EXPECT_EQ(render_json_report(r), R"json({
  "schema_version": "2",
  "complete": false,
  "skipped": [
    {
      "path": "B.py",
      "reason": "r"
    },
    {
      "path": "a.py",
      "reason": "r1"
    },
    {
      "path": "a.py",
      "reason": "r2"
    }
  ],
  "excluded": [
    "Vendor",
    "vendor"
  ],
  "findings": [
    {
      "code": "BVR002",
      "path": "b.py",
      "line": 4,
      "end_line": 4,
      "prose_kind": "docstring",
      "message": "b.py:4: BVR002 docstring is 201 words long, over the 200-word limit — shorten it, or mark it with `# !BVR002` on the line above it",
      "words": 201,
      "max_volume": 200
    },
    {
      "code": "BVR003",
      "path": "a.py",
      "line": 1,
      "end_line": 3,
      "prose_kind": "comment",
      "message": "a.py:1-3: BVR003 same explanation in 2 places: b.py:4 (weakest a.py:1-3 ~ b.py:4, similarity 0.778)",
      "locations": [
        {
          "path": "a.py",
          "line": 1,
          "end_line": 3,
          "prose_kind": "comment"
        },
        {
          "path": "b.py",
          "line": 4,
          "end_line": 4,
          "prose_kind": "docstring"
        }
      ],
      "weakest": {
        "first": {
          "path": "a.py",
          "line": 1,
          "end_line": 3,
          "prose_kind": "comment"
        },
        "second": {
          "path": "b.py",
          "line": 4,
          "end_line": 4,
          "prose_kind": "docstring"
        },
        "similarity": 0.7777777777777778
      }
    }
  ]
}
)json");
}

TEST(JsonReport, Numbers) {
  EXPECT_EQ(json_number(1.0), "1.0");
  EXPECT_EQ(json_number(0.75), "0.75");
  EXPECT_EQ(json_number(13.0 / 16), "0.8125");
  EXPECT_EQ(json_number(7.0 / 9), "0.7777777777777778");
  EXPECT_EQ(json_number(1e300), "1.0e+300");
  // 1.0 / 0.0 is positive infinity, which has no JSON number form.
  EXPECT_EQ(json_number(1.0 / 0.0), "null");
}

TEST(JsonReport, StringEscapes) {
  std::string out;
  append_json_string(out, "q\"b\\t\tn\nr\rf\fb\bx\x01y\x1f\x7f/\xC3\xA9");
  EXPECT_EQ(out, "\"q\\\"b\\\\t\\tn\\nr\\rf\\fb\\bx\\u0001y\\u001f\x7f/\xC3\xA9\"");
}

// A long report goes out in pieces that join into the whole document, and
// a sink that stops is not called again.
TEST(JsonReport, LongReportsAreWrittenInPieces) {
  RunReport many;
  // 20000 volume findings exercise draining between findings; the cluster of 20000 places below
  // exercises draining inside one finding.
  for (uint32_t i = 0; i < 20000; ++i)
    many.findings.push_back(
        Finding::for_volume(Location{"pkg/module.py", i + 1, i + 1, ProseKind::comment}, 201, 200));
  // One finding of many places: its places go out a piece at a time too.
  RunReport one;
  ClusterDetail cluster;
  for (uint32_t i = 0; i < 20000; ++i)
    cluster.locations.push_back(
        Location{"pkg/module.py", 2 * i + 1, 2 * i + 2, ProseKind::comment});
  cluster.weakest = {cluster.locations[0], cluster.locations[1], 1.0};
  one.findings.push_back(Finding::for_cluster(std::move(cluster)));
  for (const RunReport* r : {&many, &one}) {
    const std::string whole = render_json_report(*r);
    std::vector<std::string> pieces;
    EXPECT_TRUE(write_json_report(*r, [&](std::string_view piece) {
      pieces.emplace_back(piece);
      return true;
    }));
    ASSERT_GT(pieces.size(), 2u);
    std::string joined;
    for (const std::string& p : pieces) {
      // A piece can pass the 256 KiB threshold by the item written last, so the bound checked is
      // 300 KiB.
      EXPECT_LT(p.size(), size_t(300) << 10);
      joined += p;
    }
    EXPECT_EQ(joined, whole);
    EXPECT_EQ(whole.back(), '\n');

    int calls = 0;
    // The sink returns true on its first call and false on its second; the writer must then return
    // false and never call it a third time.
    EXPECT_FALSE(write_json_report(*r, [&](std::string_view) { return ++calls < 2; }));
    EXPECT_EQ(calls, 2);
  }
}

}  // namespace
}  // namespace bv
