#include "common/display.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace bv {
namespace {

TEST(DisplayBytes, ReplacesEachMaximalInvalidSubpart) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"plain", "plain"},
      {"caf\xC3\xA9", "caf\xC3\xA9"},
      {"a\xFF"
       "b",
       "a\xEF\xBF\xBD"
       "b"},
      // A truncated three-byte sequence is one replacement, not two.
      {"a\xE2\x82", "a\xEF\xBF\xBD"},
      // Surrogates and overlongs are invalid byte by byte.
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"\xF4\x90\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(display_bytes(c.in), c.out) << c.in;
  }
}

TEST(EscapeControls, WritesControlCharactersAsEscapes) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"plain/path.py", "plain/path.py"},
      {"back\\slash and caf\xC3\xA9 \xEF\xBF\xBD", "back\\slash and caf\xC3\xA9 \xEF\xBF\xBD"},
      {"ok\nforged.py:1: BVR001 injected\n\x1b[2Jz.py",
       "ok\\nforged.py:1: BVR001 injected\\n\\x1b[2Jz.py"},
      {std::string("nul\0tab\tcr\rdel\x7f", 15), "nul\\x00tab\\tcr\\rdel\\x7f"},
      // C1 controls, NEL and CSI; U+00A0 right after them is no control.
      {"\xC2\x85\xC2\x9b\xC2\xA0", "\\u0085\\u009b\xC2\xA0"},
      // A lone C2 at the end is left to the caller's own UTF-8 handling.
      {"end\xC2", "end\xC2"},
  };
  for (const auto& c : cases) EXPECT_EQ(escape_controls(c.in), c.out) << c.in;
}

// Characters that show nothing or reorder what follows are escaped like
// controls; their neighbours in the same blocks are not.
TEST(EscapeControls, WritesInvisibleCharactersAsEscapes) {
  struct Case {
    std::string in, out;
  } cases[] = {
      // Zero-width space, non-joiner, joiner, left-to-right and right-to-left marks.
      {"a\u200Bb\u200Cc\u200Dd\u200Ee\u200Ff", "a\\u200bb\\u200cc\\u200dd\\u200ee\\u200ff"},
      // Line and paragraph separators, embeddings and overrides.
      // NOLINTNEXTLINE(misc-misleading-bidirectional): the escape is what is tested.
      {"\u2028\u2029\u202A\u202B\u202C\u202D\u202E",
       "\\u2028\\u2029\\u202a\\u202b\\u202c\\u202d\\u202e"},
      // The classic: an override that shows "gpj.py" as "yp.jpg".
      // NOLINTNEXTLINE(misc-misleading-bidirectional): the escape is what is tested.
      {"evil\u202Egpj.py", "evil\\u202egpj.py"},
      // Isolates, and the byte order mark anywhere in a name.
      // NOLINTNEXTLINE(misc-misleading-bidirectional): the escape is what is tested.
      {"\u2066x\u2067y\u2068z\u2069", "\\u2066x\\u2067y\\u2068z\\u2069"},
      {"\uFEFFbom.py", "\\ufeffbom.py"},
      // Neighbours that are shown as written: hyphen, en dash, ellipsis,
      // narrow no-break space, and the code points just past each range.
      {"\u2010\u2013\u2026\u202F\u2065\u206A\uFEFE\uFFFD",
       "\u2010\u2013\u2026\u202F\u2065\u206A\uFEFE\uFFFD"},
      // With controls in the same text, and cut short at the end.
      {"\x1b\u200B\n", "\\x1b\\u200b\\n"},
      {"end\xE2\x80", "end\xE2\x80"},
  };
  for (const auto& c : cases) EXPECT_EQ(escape_controls(c.in), c.out) << c.in;
  for (char32_t c : {0x200B, 0x200F, 0x2028, 0x202E, 0x2066, 0x2069, 0xFEFF})
    EXPECT_EQ(control_escape(c), fmt::format("\\u{:04x}", uint32_t(c)));
  for (char32_t c : {0x200A, 0x2010, 0x2027, 0x202F, 0x2065, 0x206A, 0xFEFE, 0xFFFF})
    EXPECT_EQ(control_escape(c), "") << uint32_t(c);
}

// Long quoted input keeps its first and last 100 characters around one mark;
// a character of several bytes is never split.
TEST(CutQuoted, KeepsBothEndsOfLongInput) {
  const std::string a(100, 'a'), z(100, 'z');
  struct Case {
    std::string in, out;
  } cases[] = {
      {"", ""},
      {"short", "short"},
      {a + z, a + z},  // 200 characters: whole
      {a + "m" + z, a + "\u2026" + z},
      {a + std::string(100000, 'm') + z, a + "\u2026" + z},
      // Two-, three- and four-byte characters on both sides of each cut.
      {std::string(99, 'a') + "\u00e9\u20ac" + std::string(300, 'm') + "\U0001F600" +
           std::string(99, 'z'),
       std::string(99, 'a') + "\u00e9\u2026\U0001F600" + std::string(99, 'z')},
      // A byte that is no UTF-8 counts as a character of its own.
      {std::string(300, '\xe9'), std::string(100, '\xe9') + "\u2026" + std::string(100, '\xe9')},
  };
  for (const Case& c : cases) EXPECT_EQ(cut_quoted(c.in), c.out) << c.in.substr(0, 20);
}

// Text before the first fault is copied as is: a sequence must be treated
// the same wherever it falls, including one cut short by the end of the text.
TEST(DisplayBytes, SameAnswerAtEveryOffset) {
  struct Case {
    std::string seq;
    bool valid;
  } cases[] = {
      {"\xC3\xA9", true},  {"\xE2\x82\xAC", true},     {"\xF0\x9F\x98\x80", true}, {"\xC3", false},
      {"\xE2\x82", false}, {"\xED\xA0\x80", false},    {"\xF0\x9F\x98", false},    {"\x80", false},
      {"\xFF", false},     {"\xC3\xA9\xC3\xA9", true},
  };
  for (const auto& c : cases) {
    for (size_t before = 0; before <= 40; ++before) {
      for (size_t after : {0, 1, 15, 16, 17, 33}) {
        std::string text = std::string(before, 'a') + c.seq + std::string(after, 'b');
        EXPECT_EQ(display_bytes(text) == text, c.valid)
            << before << " " << after << " " << c.seq.size();
      }
    }
  }
  EXPECT_EQ(display_bytes(""), "");
}

}  // namespace
}  // namespace bv
