/*
 * Checks indentation_width against a table of lines and their widths, then runs
 * clean_for_comparison over named cases. Each case's text must clean to its kept text. The
 * overload that fills a string must also report every line kept exactly when its output equals the
 * input rebuilt line by line with plain breaks.
 */
#include "extract/clean.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>

namespace bv {
namespace {

TEST(IndentationWidth, TabsFormFeedsAndOtherWhiteSpace) {
  struct Case {
    const char* line;
    uint64_t width;
  } cases[] = {
      {"", 0},      {"x  ", 0},   {"    x", 4},         {"\tx", 8}, {"   \tx", 8},  {"\t  \tx", 16},
      {"  \fx", 0}, {"\f  x", 2}, {"\u3000\u00A0x", 2}, {"  ", 2},  {"\x0B\rx", 2},
  };
  for (const Case& c : cases) EXPECT_EQ(indentation_width(c.line), c.width) << c.line;
}

// The name is only printed when a case fails. `kept` always ends in `\n`, even where `text` has no
// final break.
struct Case {
  const char* name;
  const char* text;
  const char* kept;
};

TEST(CleanForComparison, DropsWhatIsNotExplanation) {
  // A `\r` before `\n` is not part of its line, so the first case loses it. The comment-block case
  // keeps every line: `#` meets no rule, and "# Args:" matches no header whole.
  const Case cases[] = {
      {"plain lines stay as they are, each ending in a line break", "  Summary.\r\n\n  More",
       "  Summary.\n\n  More\n"},
      {"doctest prompts go, their expected output stays", "Use it:\n>>> f(1)\n... + 2\n3\n\nDone.",
       "Use it:\n3\n\nDone.\n"},
      {"output runs up to the next prompt", "  >>> a\n  1\n  >>> b\n  2\n", "  1\n  2\n"},
      {"bare prompts count, prompt-like words do not", ">>>\n...\nout\n>>>x\n", "out\n>>>x\n"},
      {"a closed fence goes whole", "a\n```py\ncode\n  ```\nb", "a\nb\n"},
      {"an unclosed fence stays", "a\n```\ncode", "a\n```\ncode\n"},
      {"google sections go with their indented entries",
       "Sum.\n\nArgs:\n    x: the x.\n\n    y: the y.\nReturns:\n    int\nMore.",
       "Sum.\n\nMore.\n"},
      {"a google section ends at its own indentation",
       "    Raises:\n        KeyError: no.\n    Done.", "    Done.\n"},
      {"google headers match whole and case-sensitively", "args:\nArgs: x\nKeyword Args:\n  k: v\n",
       "args:\nArgs: x\n"},
      {"numpy sections go up to a shallower line or the next header",
       "Sum.\n\nParameters\n----------\nx : int\n    The x.\n\nNotes\n-----\nA note.",
       "Sum.\n\nNotes\n-----\nA note.\n"},
      {"numpy entries at the header's own width go too",
       "    Returns\n    -------\n    int\n        desc\nend", "end\n"},
      {"an underline of another length makes no header", "Returns\n------\nint",
       "Returns\n------\nint\n"},
      {"an underline at another indentation makes no header", "Returns\n  -------\nint",
       "Returns\n  -------\nint\n"},
      {"a header line is never read as a field; its underline counts characters",
       ":param \u00E9:\n---------\nkept", ":param \u00E9:\n---------\nkept\n"},
      {"parameter fields go with their continuation lines",
       ":param x: the x\n    continued\n\n:raises ValueError: bad\nText.", "Text.\n"},
      {"return-like fields go only as single words",
       ":rtype: int\n:rtype x: int\n:returns:\n:param: nameless", ":rtype x: int\n"},
      {"other fields and malformed entries stay",
       ":note: kept\n:returns:yes\n:param\n:: x\n:Param x: y",
       ":note: kept\n:returns:yes\n:param\n:: x\n:Param x: y\n"},
      {"comment blocks are never changed", "# Args:\n#   x: y\n\n# >>> f()",
       "# Args:\n#   x: y\n\n# >>> f()\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(clean_for_comparison(c.text), c.kept) << c.name;
    // Whether every line stayed: the kept text is then the text with each
    // line ending in a plain break.
    std::string lines;
    // Splits at `\n` and drops one trailing `\r` per line, so "  Summary.\r\n\n  More" becomes "
    // Summary.\n\n  More\n". A text ending in a break adds no empty line, because `rest` is empty
    // by then.
    for (std::string_view rest = c.text; !rest.empty();) {
      std::string_view line = rest.substr(0, rest.find('\n'));
      // On the last line `find` gives npos, so the line is all of `rest`. Without `min`, the extra
      // 1 would remove more than remains.
      rest.remove_prefix(std::min(rest.size(), line.size() + 1));
      if (line.ends_with('\r')) line.remove_suffix(1);
      lines.append(line).push_back('\n');
    }
    std::string out;
    const bool kept_all = clean_for_comparison(c.text, out);
    // Any dropped line makes `out` differ from `lines`, so `kept_all` must then be false; the
    // doctest case is one.
    EXPECT_EQ(kept_all, out == lines) << c.name;
  }
}

}  // namespace
}  // namespace bv
