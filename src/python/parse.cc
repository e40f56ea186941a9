#include "python/parse.h"

#include <new>

#include "python/parser.h"

namespace bv::python {

bool parse_module(std::string_view text, Module& out, SyntaxError& error, Utf8Text utf8) {
  out.docstrings.clear();
  out.comments.clear();
  if (text.size() >= 0xFFFFFFFFu) {
    error.message = "source is too large";
    error.range = {0, 0};
    return false;
  }
  thread_local ParseScratch scratch;
  scratch.tokens.clear();
  try {
    Parser parser(text, out, error, scratch, utf8);
    parser.parse_file();
    return true;
  } catch (const SyntaxFail&) {
    return false;
  } catch (const std::bad_alloc&) {
    scratch = ParseScratch{};  // the memory goes back to the caller
    throw;
  }
}

}  // namespace bv::python
