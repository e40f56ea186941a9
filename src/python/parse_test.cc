#include "python/parse.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace bv::python {
namespace {

// Decodes the escapes used in the case table.
std::string unescape(std::string_view s) {
  std::string out;
  auto hex = [&](size_t at, size_t n) { return std::stoul(std::string(s.substr(at, n)), nullptr, 16); };
  for (size_t i = 0; i < s.size(); ++i) {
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
      out += '\\';
      out += d;
    }
    ++i;
  }
  return out;
}

std::string ranges(const std::vector<TextRange>& rs) {
  std::string out;
  for (const TextRange& r : rs) {
    if (!out.empty()) out += ',';
    out += std::to_string(r.start) + '-' + std::to_string(r.end);
  }
  return out;
}

// Docstring candidates: the first statement of the module and of every
// class and function body, when it is a plain string.
void docstrings(const Module& m, Suite suite, bool owner, std::vector<TextRange>& out) {
  auto items = m.items(suite);
  if (owner && !items.empty()) {
    const Statement& first = m.statements[items[0]];
    if (first.kind == StmtKind::Expr && first.plain_string) out.push_back(first.string_range);
  }
  for (uint32_t i : items) {
    const Statement& st = m.statements[i];
    const bool def = st.kind == StmtKind::FunctionDef || st.kind == StmtKind::ClassDef;
    for (const Suite& s : m.nested(st)) docstrings(m, s, def, out);
  }
}

std::vector<std::string> split_tabs(const std::string& line) {
  std::vector<std::string> parts;
  std::stringstream in(line);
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
    const std::string source = unescape(parts[1]);
    SyntaxError error;
    const bool ok = parse_module(source, module, error);
    ++cases;
    ASSERT_EQ(ok, parts[0] == "ok") << parts[1] << "\n  " << error.message;
    if (!ok) {
      EXPECT_FALSE(error.message.empty());
      EXPECT_LE(error.range.start, error.range.end);
      EXPECT_LE(error.range.end, source.size()) << parts[1];
      continue;
    }
    EXPECT_EQ(ranges(module.comments), parts[2]) << parts[1];
    std::vector<TextRange> docs;
    docstrings(module, module.body, true, docs);
    EXPECT_EQ(ranges(docs), parts[3]) << parts[1];
  }
  EXPECT_GT(cases, 300);
}

std::vector<StmtKind> kinds(const Module& m, Suite s) {
  std::vector<StmtKind> out;
  for (uint32_t i : m.items(s)) out.push_back(m.statements[i].kind);
  return out;
}

TEST(Parse, StatementTreeHasOneSuitePerClause) {
  const std::string text =
      "@dec\n"
      "class A:\n"
      "    def f(self):\n"
      "        if a: pass\n"
      "        elif b: x = 1\n"
      "        else:\n"
      "            'doc'\n"
      "try:\n    pass\nexcept E:\n    pass\nexcept F:\n    pass\nelse:\n    pass\n"
      "finally:\n    pass\n"
      "for x in y:\n    pass\nelse:\n    pass\n"
      "match x:\n    case 1:\n        pass\n    case _:\n        pass\n"
      "async with a: pass\n"
      "while x: pass\n"
      "import os\n";
  Module m;
  SyntaxError error;
  ASSERT_TRUE(parse_module(text, m, error)) << error.message;
  using K = StmtKind;
  EXPECT_EQ(kinds(m, m.body),
            (std::vector<K>{K::ClassDef, K::Try, K::For, K::Match, K::With, K::While, K::Other}));
  auto top = m.items(m.body);
  const Statement& cls = m.statements[top[0]];
  ASSERT_EQ(cls.suites_count, 1u);
  const Statement& def = m.statements[m.items(m.nested(cls)[0])[0]];
  EXPECT_EQ(def.kind, K::FunctionDef);
  const Statement& if_stmt = m.statements[m.items(m.nested(def)[0])[0]];
  ASSERT_EQ(if_stmt.suites_count, 3u);
  EXPECT_EQ(kinds(m, m.nested(if_stmt)[1]), (std::vector<K>{K::Other}));
  const Statement& doc = m.statements[m.items(m.nested(if_stmt)[2])[0]];
  EXPECT_TRUE(doc.plain_string);
  EXPECT_EQ(m.statements[top[1]].suites_count, 5u);  // body, two handlers, else, finally
  EXPECT_EQ(m.statements[top[2]].suites_count, 2u);
  EXPECT_EQ(m.statements[top[3]].suites_count, 2u);
}

TEST(Parse, ReusedModuleHoldsOnlyTheLatestParse) {
  Module m;
  SyntaxError error;
  ASSERT_TRUE(parse_module("def f():\n    'd'  # c\n", m, error));
  ASSERT_TRUE(parse_module("x = 1\n", m, error));
  EXPECT_EQ(m.statements.size(), 1u);
  EXPECT_TRUE(m.comments.empty());
  EXPECT_TRUE(m.suites.empty());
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
  };
  Module m;
  for (const Case& c : cases) {
    SyntaxError error;
    EXPECT_EQ(parse_module(c.text, m, error), c.ok) << c.text.substr(0, 40) << ": " << error.message;
  }
}

TEST(Parse, ErrorRangePointsAtTheFault) {
  Module m;
  SyntaxError error;
  ASSERT_FALSE(parse_module("x = 1\nf(a=1, b)\n", m, error));
  EXPECT_EQ(error.message, "positional argument follows keyword argument");
  EXPECT_EQ(error.range, (TextRange{13, 14}));
  ASSERT_FALSE(parse_module("x = (1,\n", m, error));
  EXPECT_EQ(error.message, "'(' was never closed");
  EXPECT_EQ(error.range, (TextRange{4, 5}));
}

}  // namespace
}  // namespace bv::python
