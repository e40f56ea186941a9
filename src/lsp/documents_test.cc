#include "lsp/documents.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "common/utf8.h"

namespace bv::lsp {
namespace {

constexpr PositionEncoding kUtf16 = PositionEncoding::utf16;

// The position of a character boundary, found the slow way without a line
// index: count the breaks before it, then the code units from the line's
// start. The reference the store is checked against.
Position slow_position(std::string_view text, size_t offset, PositionEncoding encoding) {
  uint32_t line = 0;
  size_t line_start = 0;
  for (size_t i = 0; i < offset; ++i) {
    if (text[i] == '\n' || (text[i] == '\r' && (i + 1 >= text.size() || text[i + 1] != '\n'))) {
      ++line;
      line_start = i + 1;
    }
  }
  uint32_t column = 0;
  for (size_t i = line_start; i < offset;) {
    const utf8::Sequence q = utf8::decode(text, i);
    column += encoding == PositionEncoding::utf8    ? q.length
              : encoding == PositionEncoding::utf32 ? 1
              : q.code_point >= 0x10000             ? 2
                                                    : 1;
    i += q.length;
  }
  return {line, column};
}

// The character boundaries of a well-formed text, the end included, but
// for the place between the two bytes of a "\r\n", which no position names.
std::vector<size_t> boundaries(std::string_view text) {
  std::vector<size_t> out;
  for (size_t i = 0; i < text.size(); i += utf8::decode(text, i).length) {
    if (i == 0 || text[i - 1] != '\r' || text[i] != '\n') out.push_back(i);
  }
  out.push_back(text.size());
  return out;
}

TEST(DocumentStore, RandomEditSequencesMatchSplicingByHand) {
  // Pieces that make every kind of character and line break, and "\r" and
  // "\n" apart so that an edit can join or split a "\r\n".
  const std::string pieces[] = {
      "a", "bc", "\u00E9", "\u20AC", "\U0001F600", "\n", "\r", "\r\n", " x\u00E9\U0001F600y\r\n",
      ""};
  for (const PositionEncoding encoding :
       {PositionEncoding::utf8, PositionEncoding::utf16, PositionEncoding::utf32}) {
    SCOPED_TRACE(encoding_name(encoding));
    std::mt19937 random(42);
    auto pick = [&](size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(random); };
    auto text_of = [&](size_t count) {
      std::string s;
      for (size_t k = 0; k < count; ++k) s += pieces[pick(std::size(pieces))];
      return s;
    };
    std::string expected = text_of(20);
    DocumentStore store;
    store.open("file:///a.py", expected, 1);
    for (int step = 0; step < 400; ++step) {
      // A few changes at once, each read against the text the one before
      // it left.
      std::vector<ContentChange> changes;
      for (size_t n = 1 + pick(3); n > 0; --n) {
        const std::vector<size_t> b = boundaries(expected);
        size_t start = b[pick(b.size())];
        size_t end = b[pick(b.size())];
        if (start > end) std::swap(start, end);
        const std::string inserted = text_of(pick(4));
        changes.push_back({Range{slow_position(expected, start, encoding),
                                 slow_position(expected, end, encoding)},
                           inserted});
        expected.replace(start, end - start, inserted);
      }
      ASSERT_TRUE(store.change("file:///a.py", step + 2, changes, encoding).has_value());
      const Document* d = store.find("file:///a.py");
      ASSERT_EQ(d->text, expected) << "step " << step;
      ASSERT_EQ(d->version, step + 2);
      // The line index is the one of the new text.
      const LineIndex fresh(expected);
      ASSERT_EQ(d->lines.line_count(), fresh.line_count());
      for (size_t line = 0; line < fresh.line_count(); ++line) {
        ASSERT_EQ(d->lines.line_start(line), fresh.line_start(line));
      }
    }
  }
}

TEST(DocumentStore, EditsByHand) {
  struct Case {
    const char* name;
    std::string before;
    std::vector<ContentChange> changes;
    std::string after;
  };
  const Case cases[] = {
      {"insert at the start", "abc", {{Range{{0, 0}, {0, 0}}, "X"}}, "Xabc"},
      {"delete across a CRLF", "ab\r\ncd", {{Range{{0, 1}, {1, 1}}, ""}}, "ad"},
      {"replace lines", "1\n2\n3\n", {{Range{{0, 1}, {2, 0}}, "-"}}, "1-3\n"},
      {"a column past the line end is the line end",
       "ab\ncd",
       {{Range{{0, 9}, {0, 9}}, "!"}},
       "ab!\ncd"},
      {"a line past the last is the end", "ab", {{Range{{5, 0}, {6, 3}}, "!"}}, "ab!"},
      {"range inside a surrogate pair deletes nothing",
       "\U0001F600",
       {{Range{{0, 1}, {0, 1}}, ""}},
       "\U0001F600"},
      {"range from inside a surrogate pair takes the whole character",
       "a\U0001F600b",
       {{Range{{0, 2}, {0, 3}}, ""}},
       "ab"},
      {"insert inside a surrogate pair lands before it",
       "\U0001F600",
       {{Range{{0, 1}, {0, 1}}, "x"}},
       "x\U0001F600"},
      {"a whole-text change among ranged ones",
       "abc",
       {{Range{{0, 0}, {0, 1}}, ""}, {std::nullopt, "new\ntext"}, {Range{{1, 0}, {1, 0}}, ">"}},
       "new\n>text"},
      {"join a CR and an LF into one break", "a\rb\nc", {{Range{{1, 0}, {1, 1}}, ""}}, "a\r\nc"},
  };
  for (const Case& c : cases) {
    DocumentStore store;
    store.open("u", c.before, 0);
    ASSERT_TRUE(store.change("u", 1, c.changes, kUtf16).has_value()) << c.name;
    EXPECT_EQ(store.find("u")->text, c.after) << c.name;
  }
}

TEST(DocumentStore, FaultsAreErrorValuesAndChangeNothing) {
  DocumentStore store;
  store.open("u", "line one\nline two", 3);
  const std::vector<ContentChange> fine_then_inverted = {
      {Range{{0, 0}, {0, 4}}, "LINE"},
      {Range{{1, 2}, {0, 5}}, "x"},
  };
  EXPECT_EQ(store.change("u", 4, fine_then_inverted, kUtf16).error(),
            DocumentError::inverted_range);
  const std::vector<ContentChange> inverted = {{Range{{0, 5}, {0, 2}}, "x"}};
  EXPECT_EQ(store.change("u", 4, inverted, kUtf16).error(), DocumentError::inverted_range);
  // Neither the first change of the batch nor the version took.
  EXPECT_EQ(store.find("u")->text, "line one\nline two");
  EXPECT_EQ(store.find("u")->version, 3);

  EXPECT_EQ(store.change("v", 1, inverted, kUtf16).error(), DocumentError::unknown_document);
  EXPECT_EQ(store.close("v").error(), DocumentError::unknown_document);
  EXPECT_TRUE(store.close("u").has_value());
  EXPECT_EQ(store.find("u"), nullptr);
  EXPECT_EQ(store.close("u").error(), DocumentError::unknown_document);
}

TEST(DocumentStore, OpeningAgainReplaces) {
  DocumentStore store;
  store.open("u", "old", 1);
  store.open("u", "new\n", 7);
  EXPECT_EQ(store.size(), 1u);
  EXPECT_EQ(store.find("u")->text, "new\n");
  EXPECT_EQ(store.find("u")->version, 7);
  EXPECT_EQ(store.find("u")->lines.line_count(), 2u);
}

}  // namespace
}  // namespace bv::lsp
