#include "config/toml_nesting.h"

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "config/toml.h"

namespace bv {
namespace {

// The deepest level of the reader's tree, counted the way the scanner counts
// the text: the tables of an array of tables written as [[headers]] stand at
// the array's own level.
size_t depth(const toml::node& n, size_t level) {
  size_t deepest = level;
  if (const toml::table* t = n.as_table()) {
    for (const auto& [key, value] : *t) deepest = std::max(deepest, depth(value, level + 1));
  } else if (const toml::array* a = n.as_array()) {
    for (const toml::node& element : *a) {
      const toml::table* t = element.as_table();
      deepest = std::max(deepest, depth(element, t && !t->is_inline() ? level : level + 1));
    }
  }
  return deepest;
}

// Valid documents that put brackets, braces, dots, quotes and '#' where they
// do not nest anything: inside strings of all four kinds and comments.
const std::vector<std::string> kDocuments = {
    "",
    "\xEF\xBB\xBF[a.b.c]\n",
    "a = 1\n[b]\nc.d = 2 # [e.f.g]\n[[h.i]]\n[[h.i]]\nj = [ ]\n",
    "a = \"x.y[{\\\" # [[z\"\nb = 'c:\\' # '\n[\"d.e\" . 'f[g' ]\nh = 1979-05-27 07:32:00\n",
    "a = \"\"\"\n[b.c.d.e]\n\\\"\"\" \"\" x\"\"\"\"\"\n[f]\ng = '''\n{h.i.j = [[[\n'''''\n",
    "a = [ # [[[\n  1, [2, [3]],\n  {b.c = {d = 4}}, # }]\n]\n"
    "e = { f = [ 'g]]', \"\"\"h}}\"\"\" ] }\n",
    "t = { a = 1,\n  b.c = 07:32, \"\\u00e9\" = [\n {}, [], {x = 'y'},\n ] }\n[k]\nv = +inf\n",
    "a.\"b.c\".'d.e' = 1\n[[f]]\ng.h = [{ i = [ {} ] }]\n",
    // Inside an array a string or comment read wrongly opens or closes levels.
    R"(a = [ "q\", [[[[", 'c:\', "\\", "[[[[", "# [[[[" ])"
    "\n",
    R"(a = [ '''x'''', '[[[[', """y"""", "[[[[" ])"
    "\n",
    "a = [ # ]\n [[[1]]] ]\n",
    "a = { b = \"\"\"\n}\n\"\"\", c = [[[1]]] }\n",
};

TEST(DeepNesting, MatchesTheReadersTreeOnValidDocuments) {
  for (const std::string& text : kDocuments) {
    toml::parse_result parsed = toml::parse(text);
    ASSERT_TRUE(parsed) << text << "\n" << parsed.error().description();
    size_t levels = depth(parsed.table(), 0);
    for (size_t limit = 0; limit <= levels + 1; ++limit)
      EXPECT_EQ(find_deep_nesting(text, limit).has_value(), levels > limit)
          << text << "levels " << levels << ", limit " << limit;
  }
}

TEST(DeepNesting, PointsAtTheFirstPlaceOverTheLimit) {
  struct Case {
    std::string text;
    size_t statement;
    TextPosition begin, end;
  };
  for (const Case& c : std::vector<Case>{
           // Header segments, dotted key segments and array elements; a quoted
           // segment is one level.
           {"x = 1\n[a . b.c.\"d.e\"]\n", 6, {2, 10}, {2, 15}},
           {"[a.b]\nx = 1\n  c.\xc3\xa9 = 1\n", 14, {3, 5}, {3, 6}},
           {"[a]\nb = [\n  [1, [2]]]\n", 4, {3, 4}, {3, 5}},
           // The keys of an inline table count from the table's level.
           {"a = {b = {c.d = 1}}\n", 0, {1, 13}, {1, 14}},
           {"a = [{b.c = 1}]\n", 0, {1, 9}, {1, 10}},
       }) {
    std::optional<NestingFault> fault = find_deep_nesting(c.text, 3);
    ASSERT_TRUE(fault) << c.text;
    EXPECT_EQ(fault->statement, c.statement) << c.text;
    EXPECT_EQ(fault->begin.line, c.begin.line) << c.text;
    EXPECT_EQ(fault->begin.column, c.begin.column) << c.text;
    EXPECT_EQ(fault->end.line, c.end.line) << c.text;
    EXPECT_EQ(fault->end.column, c.end.column) << c.text;
    EXPECT_EQ(fault->message, "keys, arrays and inline tables nest more than 3 levels deep");
  }
}

TEST(DeepNesting, StopsAtTheLimitOnHugeInput) {
  const size_t n = 100'000;
  std::string segments;
  for (size_t i = 0; i < n; ++i) segments += i ? ".a" : "a";
  for (const std::string& text : {"[" + segments + "]\n", segments + " = 1\n",
                                  "x = " + std::string(n, '[') + "\n", "x = " + [&] {
                                    std::string s;
                                    for (size_t i = 0; i < n; ++i) s += "{a=";
                                    return s;
                                  }()}) {
    std::optional<NestingFault> fault = find_deep_nesting(text);
    ASSERT_TRUE(fault) << text.substr(0, 20);
    EXPECT_EQ(fault->begin.line, 1u);
    EXPECT_LT(fault->begin.column, 4 * kMaxTomlNesting);
  }
}

}  // namespace
}  // namespace bv
