#include "python/parse.h"

namespace bv::python {

// Placeholder until the real parser lands: every text is an empty module.
bool parse_module(std::string_view, Module& out, SyntaxError&) {
  out = Module{};
  return true;
}

}  // namespace bv::python
