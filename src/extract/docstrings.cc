#include "extract/docstrings.h"

namespace bv {
namespace {

// The docstring of a statement list: its first statement, when that is a
// plain string literal.
const python::Statement* docstring_of(const python::Module& m, python::Suite suite) {
  if (suite.count == 0) return nullptr;
  const python::Statement& first = m.statements[m.suite_items[suite.first]];
  return first.kind == python::StmtKind::Expr && first.plain_string ? &first : nullptr;
}

}  // namespace

std::vector<TextRange> collect_docstring_ranges(const python::Module& module) {
  std::vector<TextRange> ranges;
  if (const python::Statement* doc = docstring_of(module, module.body))
    ranges.push_back(doc->string_range);

  // Depth-first walk with an explicit stack, so deep nesting cannot exhaust
  // the call stack. Each entry is a statement list and the next position in it.
  struct Frame {
    python::Suite suite;
    uint32_t next;
  };
  std::vector<Frame> stack{{module.body, 0}};
  while (!stack.empty()) {
    Frame& top = stack.back();
    if (top.next == top.suite.count) {
      stack.pop_back();
      continue;
    }
    const python::Statement& st = module.statements[module.suite_items[top.suite.first + top.next]];
    ++top.next;
    std::span<const python::Suite> nested = module.nested(st);
    const bool definition =
        st.kind == python::StmtKind::FunctionDef || st.kind == python::StmtKind::ClassDef;
    if (definition && !nested.empty())
      if (const python::Statement* doc = docstring_of(module, nested[0]))
        ranges.push_back(doc->string_range);
    // Push in reverse so the first nested list is walked first.
    for (size_t k = nested.size(); k-- > 0;) stack.push_back({nested[k], 0});
  }
  return ranges;
}

}  // namespace bv
