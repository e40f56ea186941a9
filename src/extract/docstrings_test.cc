#include "extract/docstrings.h"

#include <gtest/gtest.h>

#include <optional>

namespace bv {
namespace {

using python::StmtKind;
using python::Suite;

// Builds a module bottom-up: nested lists first, then the statements that
// hold them. A docstring candidate is marked by its range's start.
class Builder {
 public:
  uint32_t stmt(StmtKind kind, std::vector<Suite> nested = {}) {
    python::Statement st;
    st.kind = kind;
    st.suites_first = uint32_t(m.suites.size());
    st.suites_count = uint32_t(nested.size());
    m.suites.insert(m.suites.end(), nested.begin(), nested.end());
    m.statements.push_back(st);
    return uint32_t(m.statements.size() - 1);
  }
  uint32_t str(uint32_t id, bool plain = true) {
    uint32_t s = stmt(StmtKind::Expr);
    m.statements[s].plain_string = plain;
    m.statements[s].string_range = {id, id + 1};
    return s;
  }
  Suite suite(std::vector<uint32_t> items) {
    Suite s{uint32_t(m.suite_items.size()), uint32_t(items.size())};
    m.suite_items.insert(m.suite_items.end(), items.begin(), items.end());
    return s;
  }
  std::vector<uint32_t> collect(std::vector<uint32_t> body) {
    m.body = suite(std::move(body));
    std::vector<uint32_t> ids;
    for (TextRange r : collect_docstring_ranges(m)) ids.push_back(r.start);
    return ids;
  }
  python::Module m;
};

using V = std::vector<uint32_t>;

TEST(Docstrings, ModuleFirstThenDepthFirstInSourceOrder) {
  Builder b;
  // class C: "2"; def m(): "3"; def inner(): "4"     (three levels)
  uint32_t inner = b.stmt(StmtKind::FunctionDef, {b.suite({b.str(4)})});
  uint32_t method = b.stmt(StmtKind::FunctionDef, {b.suite({b.str(3), inner})});
  uint32_t cls = b.stmt(StmtKind::ClassDef, {b.suite({b.str(2), method})});
  // if: def f(): "5"  else: class D: "6"
  uint32_t f = b.stmt(StmtKind::FunctionDef, {b.suite({b.str(5)})});
  uint32_t d = b.stmt(StmtKind::ClassDef, {b.suite({b.str(6)})});
  uint32_t branch = b.stmt(StmtKind::If, {b.suite({f}), b.suite({d})});
  // try: pass / except: def g(): "7" / finally: def h(): "8"
  uint32_t g = b.stmt(StmtKind::FunctionDef, {b.suite({b.str(7)})});
  uint32_t h = b.stmt(StmtKind::FunctionDef, {b.suite({b.str(8)})});
  uint32_t tryst = b.stmt(StmtKind::Try, {b.suite({b.stmt(StmtKind::Other)}), b.suite({g}),
                                          b.suite({h})});
  // match: case: async def k(): "9", under with and for/else
  uint32_t k = b.stmt(StmtKind::FunctionDef, {b.suite({b.str(9)})});
  uint32_t match = b.stmt(StmtKind::Match, {b.suite({k})});
  uint32_t with = b.stmt(StmtKind::With, {b.suite({match})});
  uint32_t loop = b.stmt(StmtKind::For, {b.suite({b.stmt(StmtKind::Other)}), b.suite({with})});
  EXPECT_EQ(b.collect({b.str(1), cls, branch, tryst, loop}), (V{1, 2, 3, 4, 5, 6, 7, 8, 9}));
}

TEST(Docstrings, OnlyAPlainStringThatComesFirst) {
  Builder b;
  // def f(): x = 1; "not a docstring"
  uint32_t f = b.stmt(StmtKind::FunctionDef, {b.suite({b.stmt(StmtKind::Other), b.str(2)})});
  // def g(): f"..." (not plain)
  uint32_t g = b.stmt(StmtKind::FunctionDef, {b.suite({b.str(3, false)})});
  // class E: pass; "second statement"
  uint32_t e = b.stmt(StmtKind::ClassDef, {b.suite({b.stmt(StmtKind::Other), b.str(4)})});
  // while: "a string first in a loop body is no docstring"
  uint32_t w = b.stmt(StmtKind::While, {b.suite({b.str(5)})});
  // import first, then a string: no module docstring
  EXPECT_EQ(b.collect({b.stmt(StmtKind::Other), b.str(1), f, g, e, w}), V{});
}

TEST(Docstrings, EmptyModule) {
  Builder b;
  EXPECT_EQ(b.collect({}), V{});
}

}  // namespace
}  // namespace bv
