/*
 * Tests parse_module against a tab-separated case table and against focused cases covering
 * docstring collection, reuse of one Module across parses, limits on nesting and length,
 * re-reading of tried statements, and error ranges and wording. Each table line is decoded with
 * unescape and split by split_tabs. Accepted snippets are compared through ranges, and rejected
 * ones through their message and line_of. One test builds a Parser with its own ParseScratch so
 * that the token buffer's capacity can be inspected after parsing.
 */
#include "python/parse.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "python/parser.h"

namespace bv::python {
namespace {

// Decodes the escapes used in the case table.
std::string unescape(std::string_view s) {
  std::string out;
  // Parses n hex digits starting at `at`; std::stoul throws on malformed digits, which fails the
  // test.
  auto hex = [&](size_t at, size_t n) {
    return std::stoul(std::string(s.substr(at, n)), nullptr, 16);
  };
  for (size_t i = 0; i < s.size(); ++i) {
    // A backslash that is the last character is copied as it is.
    if (s[i] != '\\' || i + 1 >= s.size()) {
      out += s[i];
      continue;
    }
    const char d = s[i + 1];
    if (d == 'n') {
      out += '\n';
    } else if (d == 't') {
      out += '\t';
    } else if (d == 'r') {
      out += '\r';
    } else if (d == '\\') {
      out += '\\';
    } else if (d == 'x') {
      out += static_cast<char>(hex(i + 2, 2));
      i += 2;
    } else if (d == '*') {
      // \*N(text): text, which holds no ')', N times.
      const size_t open = s.find('(', i);
      const size_t close = s.find(')', open);
      const int times = std::stoi(std::string(s.substr(i + 2, open - i - 2)));
      // The repeated text is unescaped recursively before being copied `times` times. Setting i to
      // close - 1 lets the two increments land just past ')'.
      const std::string text = unescape(s.substr(open + 1, close - open - 1));
      for (int k = 0; k < times; ++k) out += text;
      i = close - 1;
    } else if (d == 'u') {
      const auto cp = hex(i + 2, 4);
      if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
      } else {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      }
      out += static_cast<char>(0x80 | (cp & 0x3F));
      i += 4;
    } else {
      // An unknown escape keeps its backslash and letter.
      out += '\\';
      out += d;
    }
    ++i;
  }
  return out;
}

template <class Ranges>
std::string ranges(const Ranges& rs) {
  std::string out;
  for (const TextRange& r : rs) {
    if (!out.empty()) out += ',';
    out += std::to_string(r.start) + '-' + std::to_string(r.end);
  }
  return out;
}

// The 1-based line of a byte offset; lines end at \n, \r\n or a lone \r.
size_t line_of(std::string_view text, uint32_t offset) {
  size_t line = 1;
  for (uint32_t i = 0; i < offset && i < text.size(); ++i) {
    if (text[i] == '\n' || (text[i] == '\r' && (i + 1 == text.size() || text[i + 1] != '\n'))) {
      ++line;
    }
  }
  return line;
}

std::vector<std::string> split_tabs(const std::string& line) {
  std::vector<std::string> parts;
  std::stringstream in(line);
  // getline drops a trailing empty field, and the padding to four fields makes missing columns
  // read as empty strings.
  for (std::string part; std::getline(in, part, '\t');) parts.push_back(part);
  while (parts.size() < 4) parts.emplace_back();
  return parts;
}

// Every snippet of the table gets CPython's verdict, and accepted ones the
// same comment and docstring ranges.
TEST(Parse, AgreesWithCPythonOnTheCaseTable) {
  std::ifstream in(PYTHON_CASES);
  ASSERT_TRUE(in) << PYTHON_CASES;
  Module module;  // reused on purpose
  int cases = 0;
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#') continue;
    const auto parts = split_tabs(line);
    // Column 0 holds the verdict and column 1 the source. Rejected cases give an optional message
    // and line in columns 2 and 3; accepted cases give comment and docstring ranges there.
    const std::string source = unescape(parts[1]);
    auto parsed = parse_module(source, module);
    const bool ok = parsed.has_value();
    ++cases;
    ASSERT_EQ(ok, parts[0] == "ok") << parts[1] << "\n  " << (ok ? "" : parsed.error().message());
    if (!ok) {
      const SyntaxError& error = parsed.error();
      EXPECT_FALSE(error.message().empty());
      EXPECT_LE(error.range.start, error.range.end);
      EXPECT_LE(error.range.end, source.size()) << parts[1];
      if (!parts[2].empty()) {
        EXPECT_EQ(error.message(), parts[2]) << parts[1];
      }
      if (!parts[3].empty()) {
        EXPECT_EQ(line_of(source, error.range.start), std::stoul(parts[3])) << parts[1];
      }
      continue;
    }
    EXPECT_EQ(ranges(module.comments.ranges(source)), parts[2]) << parts[1];
    EXPECT_EQ(ranges(module.docstrings), parts[3]) << parts[1];
  }
  // Guards against a table that loaded only partly or not at all.
  EXPECT_GT(cases, 300);
}

// The text of each docstring found, in the order found.
std::vector<std::string> docstring_texts(std::string_view text) {
  Module m;
  auto parsed = parse_module(text, m);
  EXPECT_TRUE(parsed) << parsed.error().message();
  std::vector<std::string> out;
  // Each docstring is cut out of the source by its byte range.
  for (const TextRange& r : m.docstrings) out.emplace_back(text.substr(r.start, r.end - r.start));
  return out;
}

TEST(Parse, DocstringsOfEveryClassAndFunctionAtAnyDepthInSourceOrder) {
  const std::string text =
      "'m'\n"
      "@dec\n"
      "class A:\n"
      "    'A'\n"
      "    def f(self):\n"
      "        'f'\n"
      "        def inner(): 'inner'\n"
      "        if a: pass\n"
      "        elif b:\n"
      "            class B: 'B'\n"
      "        else:\n"
      "            'no: an else list'\n"
      "try:\n    def t(): 't'\nexcept E:\n    def e(): 'e'\nexcept F:\n    pass\n"
      "else:\n    def el(): 'el'\nfinally:\n    async def fin(): 'fin'\n"
      "for x in y:\n    'no: a loop body'\nelse:\n    def fe(): 'fe'\n"
      "while x:\n    def w(): 'w'\nelse:\n    pass\n"
      "match x:\n    case 1:\n        def c(): 'c'\n    case _:\n        pass\n"
      "async def g():\n    async with a:\n        def wi(): 'wi'\n"
      "with a, b: 'no: a with body'\n";
  // Strings that open else, loop or with bodies, as well as the module-level else branch, are
  // absent, and decorated and async definitions still yield theirs.
  EXPECT_EQ(docstring_texts(text),
            (std::vector<std::string>{"'m'", "'A'", "'f'", "'inner'", "'B'", "'t'", "'e'", "'el'",
                                      "'fin'", "'fe'", "'w'", "'c'", "'wi'"}));
}

TEST(Parse, OnlyAPlainStringFirstInTheBodyIsADocstring) {
  struct Case {
    const char* text;
    std::vector<std::string> docstrings;
  };
  const Case cases[] = {
      {"import os\n'late'\n", {}},
      {"def f():\n    x = 1\n    'second'\n", {}},
      {"class C:\n    x = 1\n    'attribute documentation'\n", {}},
      {"def f(): f'x'\ndef g(): b'x'\ndef h(): t'x'\ndef i(): 'a' f'b'\n", {}},
      {"'not' + 'plain'\nclass C: 'a' 'b'\n", {"'a' 'b'"}},
      {"def f():\n    # a comment is no statement\n    R'doc'\n", {"R'doc'"}},
      {"x: 'annotation' = 1\ndef f(): 'doc' ; 'second'\n", {"'doc'"}},
      {"def f():\n    ('a'  # inside\n     u'b')\n", {"'a'  # inside\n     u'b'"}},
      {"", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(docstring_texts(c.text), c.docstrings) << c.text;
}

TEST(Parse, ReusedModuleHoldsOnlyTheLatestParse) {
  Module m;
  ASSERT_TRUE(parse_module("def f():\n    'd'  # c\n", m));
  // The second parse has neither a comment nor a docstring, so empty lists show that the first
  // parse's results were cleared.
  ASSERT_TRUE(parse_module("x = 1\n", m));
  EXPECT_TRUE(m.comments.empty());
  EXPECT_TRUE(m.docstrings.empty());
}

// Hostile inputs end in a verdict without exhausting the stack.
TEST(Parse, DeepAndLongInputs) {
  struct Case {
    std::string text;
    bool ok;
  };
  auto repeat = [](std::string_view s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
  };
  std::string indents;
  for (int i = 0; i < 100; ++i) indents += std::string(i, ' ') + "if x:\n";
  indents += std::string(100, ' ') + "pass\n";
  std::string fine_indents;
  for (int i = 0; i < 98; ++i) fine_indents += std::string(i, ' ') + "if x:\n";
  fine_indents += std::string(98, ' ') + "pass\n";
  // 200 nested parentheses are accepted and 201 rejected, and 98 nested if blocks are accepted
  // while 100 are rejected. A 100000-term flat sum parses, but the same count of nested
  // conditional, unary, lambda or power forms is rejected.
  const std::vector<Case> cases = {
      {"x = " + repeat("(", 200) + "1" + repeat(")", 200) + "\n", true},
      {"x = " + repeat("(", 201) + "1" + repeat(")", 201) + "\n", false},
      {"x = " + repeat("[", 100000) + "\n", false},
      {fine_indents, true},
      {indents, false},
      {"x = a" + repeat(" + a", 100000) + "\n", true},
      {"x = a" + repeat(" if a else a", 100000) + "\n", false},
      {"x = " + repeat("-", 100000) + "1\n", false},
      {"x = " + repeat("not ", 100000) + "1\n", false},
      {"x = " + repeat("lambda: ", 100000) + "1\n", false},
      {"x = 2" + repeat(" ** -2", 100000) + "\n", false},
      {"f'" + repeat("{f'", 100) + "\n", false},
      {"x = 1" + repeat(", 1", 200000) + "\n", true},
      {"x = '" + repeat("a", 1 << 20) + "'", true},
      {std::string("\xff\xfe\x00garbage\x80", 11), false},
      {"for " + repeat("*", 100000) + "a in b: pass\n", false},
      // Unpacking in brackets is read once however deep it nests.
      {"x = " + repeat("[**", 150) + "a" + repeat("]", 150) + "\n", false},
      {"x = " + repeat("(**", 150) + "a" + repeat(")", 150) + "\n", false},
      {"x = " + repeat("(*", 150) + "x," + repeat("),", 149) + ")\n", true},
      {"x = " + repeat("{**", 150) + "a" + repeat(" < b for x in y}", 150) + "\n", true},
      {"x = " + repeat("f(**", 150) + "a" + repeat(")", 150) + "\n", true},
      {"x = " + repeat("[*", 150) + "a if b else c" + repeat("]", 150) + "\n", false},
  };
  Module m;
  for (const Case& c : cases) {
    auto parsed = parse_module(c.text, m);
    EXPECT_EQ(parsed.has_value(), c.ok)
        << c.text.substr(0, 40) << ": " << (parsed ? "" : parsed.error().message());
  }
}

// A long statement that is first tried as the parenthesized form of `with`
// or as a `match` statement, and is not one, is read again from where it
// began; the tokens read meanwhile are not all kept for that.
TEST(Parse, LongTriedStatementsKeepFewTokens) {
  constexpr int kItems = 100000;
  std::string items;
  for (int i = 0; i < kItems; ++i) items += "a,  # c\n";
  const std::string texts[] = {
      "with (" + items + "b) as d: 'no docstring'\ndef f(): 'doc'\n",
      "match(" + items + "b).x = 1\ndef f(): 'doc'\n",
  };
  for (const std::string& text : texts) {
    Module m;
    SyntaxError error;
    ParseScratch scratch;
    try {
      Parser parser(text, m, error, scratch);
      parser.parse_file();
    } catch (const SyntaxFail&) {
      ADD_FAILURE() << error.message();
    }
    EXPECT_EQ(m.comments.size(), size_t(kItems)) << text.substr(0, 20);
    EXPECT_EQ(m.docstrings.size(), 1u) << text.substr(0, 20);
    // A capacity below the item count shows that tokens from the tried part were not all kept.
    EXPECT_LT(scratch.tokens.capacity(), size_t(kItems)) << text.substr(0, 20);
  }
}

TEST(Parse, ErrorRangePointsAtTheFault) {
  Module m;
  auto parsed = parse_module("x = 1\nf(a=1, b)\n", m);
  ASSERT_FALSE(parsed);
  EXPECT_EQ(parsed.error().message(), "positional argument follows keyword argument");
  // "x = 1\n" is 6 bytes and "f(a=1, " is 7 more, so `b` sits at 13 to 14.
  EXPECT_EQ(parsed.error().range, (TextRange{13, 14}));
  parsed = parse_module("x = (1,\n", m);
  ASSERT_FALSE(parsed);
  EXPECT_EQ(parsed.error().message(), "'(' was never closed");
  EXPECT_EQ(parsed.error().range, (TextRange{4, 5}));
  // Ill-formed UTF-8: the first byte that starts no well-formed sequence,
  // past a block of ASCII and a well-formed sequence.
  const std::string text = std::string(70, '#') + "\xC3\xA9 \xE2\x82 \xFF\n";
  parsed = parse_module(text, m);
  ASSERT_FALSE(parsed);
  EXPECT_EQ(parsed.error().message(), "invalid UTF-8 in source");
  EXPECT_EQ(parsed.error().range, (TextRange{73, 74}));
  // A null byte is reported first, wherever it is.
  parsed = parse_module(text + '\0', m);
  ASSERT_FALSE(parsed);
  EXPECT_EQ(parsed.error().message(), "source code cannot contain null bytes");
}

// Messages that name something (a bracket, a character, a literal's kind, a
// count, a line, a word of the source or a description of an expression),
// each as CPython words it.
TEST(Parse, MessagesNameWhatTheFaultIsAbout) {
  struct Case {
    std::string text;
    std::string message;
  };
  const Case cases[] = {
      {"x = [1,\n\n", "'[' was never closed"},
      {"x = {\n", "'{' was never closed"},
      {"x = 1)\n", "unmatched ')'"},
      {"x = (1]\n", "closing parenthesis ']' does not match opening parenthesis '('"},
      {"x = (1,\n2]\n", "closing parenthesis ']' does not match opening parenthesis '(' on line 1"},
      {"x = a\u20acb\n", "invalid character '\u20ac' (U+20AC)"},
      {"x = \U0001F600\n", "invalid character '\U0001F600' (U+1F600)"},
      {"x = \x01\n", "invalid non-printable character U+0001"},
      {"a\u200bb = 1\n", "invalid non-printable character U+200B"},
      {"\uFF2E\uFF4F\uFF4E\uFF45 = 1\n", "identifier field can't represent 'None' constant"},
      {"x = 0o9\n", "invalid digit '9' in octal literal"},
      {"x = 0b2\n", "invalid digit '2' in binary literal"},
      {"x = 0x\n", "invalid hexadecimal literal"},
      {"x = 1jx\n", "invalid imaginary literal"},
      {"x = 1_\n", "invalid decimal literal"},
      {"x = " + std::string(4301, '1') + "\n",
       "Exceeds the limit (4300 digits) for integer string conversion: value has 4301 digits; use "
       "sys.set_int_max_str_digits() to increase the limit - Consider hexadecimal for huge integer "
       "literals to avoid decimal conversion limits."},
      {"x = 'abc\n", "unterminated string literal (detected at line 1)"},
      {"x = f'abc\n", "unterminated f-string literal (detected at line 1)"},
      {"x = '''abc\n\n", "unterminated triple-quoted string literal (detected at line 2)"},
      {"x = f'''a\n\nb", "unterminated triple-quoted f-string literal (detected at line 3)"},
      {"x = f'{a!x}'\n", "f-string: invalid conversion character 'x': expected 's', 'r', or 'a'"},
      {"for 1 in x: pass\n", "cannot assign to literal"},
      {"with a as f(): pass\n", "cannot assign to function call"},
      {"del f()\n", "cannot delete function call"},
      {"(x.y := 1)\n", "cannot use assignment expressions with attribute"},
      {"f() = 1\n", "cannot assign to function call here. Maybe you meant '==' instead of '='?"},
      {"f() += 1\n", "'function call' is an illegal expression for augmented assignment"},
      {"print 'x'\n", "Missing parentheses in call to 'print'. Did you mean print(...)?"},
      {"exec 'x'\n", "Missing parentheses in call to 'exec'. Did you mean exec(...)?"},
      {"def f():\nx\n", "expected an indented block after function definition on line 1"},
      {"class C:\nx\n", "expected an indented block after class definition on line 1"},
      {"if x:\n pass\nelif y:\nx\n", "expected an indented block after 'elif' statement on line 3"},
      {"try:\n pass\nexcept* E:\nx\n",
       "expected an indented block after 'except*' statement on line 3"},
      {"match x:\n case 1:\nx\n", "expected an indented block after 'case' statement on line 2"},
      {"from __future__ import spam\n", "future feature spam is not defined"},
      {"from __future__ import *\n", "future feature * is not defined"},
  };
  Module m;
  for (const Case& c : cases) {
    auto parsed = parse_module(c.text, m);
    ASSERT_FALSE(parsed) << c.text;
    EXPECT_EQ(parsed.error().message(), c.message) << c.text;
  }
}

}  // namespace
}  // namespace bv::python
