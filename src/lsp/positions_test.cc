#include "lsp/positions.h"

#include <gtest/gtest.h>

#include <string>

namespace bv::lsp {
namespace {

constexpr PositionEncoding kUtf8 = PositionEncoding::utf8;
constexpr PositionEncoding kUtf16 = PositionEncoding::utf16;
constexpr PositionEncoding kUtf32 = PositionEncoding::utf32;

// One character boundary of a text: its byte offset and its position in
// each encoding.
struct Boundary {
  size_t offset;
  uint32_t line;
  uint32_t utf8;
  uint32_t utf16;
  uint32_t utf32;
};

struct Text {
  const char* name;
  std::string text;
  std::vector<Boundary> boundaries;
};

// "a", then U+00E9 (2 bytes), U+20AC (3 bytes), U+1F600 (4 bytes, a
// surrogate pair in UTF-16), "b", over lines ended in each of the three ways.
const std::string kMixed = "a\u00E9\u20AC\U0001F600b";

std::vector<Text> texts() {
  return {
      {"empty", "", {{0, 0, 0, 0, 0}}},
      {"ASCII", "abc", {{0, 0, 0, 0, 0}, {1, 0, 1, 1, 1}, {3, 0, 3, 3, 3}}},
      {"2-, 3- and 4-byte characters",
       kMixed,
       {{0, 0, 0, 0, 0},
        {1, 0, 1, 1, 1},
        {3, 0, 3, 2, 2},
        {6, 0, 6, 3, 3},
        {10, 0, 10, 5, 4},
        {11, 0, 11, 6, 5}}},
      {"LF, CRLF and lone CR",
       "x\n\u00E9\r\n\U0001F600\ry",
       {{0, 0, 0, 0, 0},
        {1, 0, 1, 1, 1},
        {2, 1, 0, 0, 0},
        {4, 1, 2, 1, 1},
        {6, 2, 0, 0, 0},
        {10, 2, 4, 2, 1},
        {11, 3, 0, 0, 0},
        {12, 3, 1, 1, 1}}},
      {"CR then CRLF: two breaks", "\r\r\n", {{0, 0, 0, 0, 0}, {1, 1, 0, 0, 0}, {3, 2, 0, 0, 0}}},
      {"LF CR: two breaks", "\n\r", {{0, 0, 0, 0, 0}, {1, 1, 0, 0, 0}, {2, 2, 0, 0, 0}}},
      {"break at the end leaves an empty line", "ab\n", {{2, 0, 2, 2, 2}, {3, 1, 0, 0, 0}}},
      // Ill-formed bytes (which no client sends, but a file may hold): each
      // maximal subpart is one character of one unit.
      {"ill-formed bytes",
       "\xFF\xE2\x82z",
       {{0, 0, 0, 0, 0}, {1, 0, 1, 1, 1}, {3, 0, 3, 2, 2}, {4, 0, 4, 3, 3}}},
  };
}

TEST(LineIndex, BoundariesConvertBothWaysInEachEncoding) {
  for (const Text& t : texts()) {
    SCOPED_TRACE(t.name);
    const LineIndex index(t.text);
    for (const Boundary& b : t.boundaries) {
      SCOPED_TRACE(testing::Message() << "offset " << b.offset);
      for (const auto& [encoding, column] :
           {std::pair{kUtf8, b.utf8}, std::pair{kUtf16, b.utf16}, std::pair{kUtf32, b.utf32}}) {
        SCOPED_TRACE(encoding_name(encoding));
        const Position p{b.line, column};
        EXPECT_EQ(index.offset(t.text, p, encoding), b.offset);
        EXPECT_EQ(index.position(t.text, b.offset, encoding), p);
      }
    }
  }
}

TEST(LineIndex, LinesAndTheirEnds) {
  const std::string text = "ab\r\ncd\ref\n\ngh";
  const LineIndex index(text);
  ASSERT_EQ(index.line_count(), 5u);
  const size_t starts[] = {0, 4, 7, 10, 11};
  const size_t ends[] = {2, 6, 9, 10, 13};
  for (size_t line = 0; line < 5; ++line) {
    EXPECT_EQ(index.line_start(line), starts[line]) << line;
    EXPECT_EQ(index.line_end(text, line), ends[line]) << line;
  }
  EXPECT_EQ(index.line_of(3), 0u);  // the "\n" of "\r\n"
  EXPECT_EQ(index.line_of(4), 1u);
  EXPECT_EQ(index.line_of(99), 4u);
}

TEST(LineIndex, PositionsPastTheEndClamp) {
  const std::string text = "ab\r\n\u00E9\ncd";
  const LineIndex index(text);
  struct Case {
    Position position;
    size_t offset = 0;
  };
  const Case cases[] = {
      {{0, 3}, 2},            // past the line's end: before its "\r\n"
      {{0, 4000000000u}, 2},  //
      {{1, 2}, 6},            // past the end of a line of one 2-byte character
      {{2, 9}, 9},            // past the end of the last line
      {{3, 0}, 9},            // past the last line: the end of the text
      {{4000000000u, 7}, 9},  //
  };
  for (const Case& c : cases) {
    for (const PositionEncoding e : {kUtf8, kUtf16, kUtf32}) {
      EXPECT_EQ(index.offset(text, c.position, e), c.offset)
          << c.position.line << ":" << c.position.character << " " << encoding_name(e);
    }
  }
  // Offsets past the end, or inside a line break, mean the end of the text
  // or of that line.
  EXPECT_EQ(index.position(text, 99, kUtf16), (Position{2, 2}));
  EXPECT_EQ(index.position(text, 3, kUtf16), (Position{0, 2}));
}

TEST(LineIndex, InsideACharacterMeansItsStart) {
  const LineIndex index(kMixed);
  // UTF-16 column 4 falls between the halves of U+1F600 (columns 3 to 5).
  EXPECT_EQ(index.offset(kMixed, {0, 4}, kUtf16), 6u);
  // UTF-8 columns 2, 4, 5 and 7 to 9 fall inside U+00E9, U+20AC, U+1F600.
  const std::pair<uint32_t, size_t> utf8[] = {{2, 1}, {4, 3}, {5, 3}, {7, 6}, {8, 6}, {9, 6}};
  for (const auto& [column, offset] : utf8) {
    EXPECT_EQ(index.offset(kMixed, {0, column}, kUtf8), offset) << column;
  }
  // Byte offsets inside a character give the position of its start.
  EXPECT_EQ(index.position(kMixed, 2, kUtf16), (Position{0, 1}));
  EXPECT_EQ(index.position(kMixed, 8, kUtf16), (Position{0, 3}));
  EXPECT_EQ(index.position(kMixed, 8, kUtf8), (Position{0, 6}));
  EXPECT_EQ(index.position(kMixed, 9, kUtf32), (Position{0, 3}));
}

TEST(PositionEncoding, NamesAndCodeUnits) {
  for (const PositionEncoding e : {kUtf8, kUtf16, kUtf32}) {
    EXPECT_EQ(encoding_from_name(encoding_name(e)), e);
  }
  EXPECT_EQ(encoding_from_name("UTF-16"), std::nullopt);
  EXPECT_EQ(encoding_from_name("utf8"), std::nullopt);
  EXPECT_EQ(code_units(kMixed, kUtf8), 11u);
  EXPECT_EQ(code_units(kMixed, kUtf16), 6u);
  EXPECT_EQ(code_units(kMixed, kUtf32), 5u);
}

}  // namespace
}  // namespace bv::lsp
