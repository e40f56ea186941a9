/*
 * Runs the parser over a text and turns a thrown SyntaxFail into an error result, reusing one
 * per-thread token scratch.
 */
#include "python/parse.h"

#include <new>

#include "python/parser.h"

namespace bv::python {

std::expected<void, SyntaxError> parse_module(std::string_view text, Module& out, Utf8Text utf8) {
  out.docstrings.clear();
  out.comments.clear();
  // Offsets are held as uint32_t.
  if (text.size() >= 0xFFFFFFFFu) {
    return std::unexpected(SyntaxError{ErrorKind::SourceTooLarge, {0, 0}, {}, 0});
  }
  thread_local ParseScratch scratch;
  scratch.tokens.clear();
  SyntaxError error;
  try {
    Parser parser(text, out, error, scratch, utf8);
    parser.parse_file();
    return {};
  } catch (const SyntaxFail&) {
    return std::unexpected(std::move(error));
  } catch (const std::bad_alloc&) {
    // Emptying the scratch before rethrowing frees its memory.
    scratch = ParseScratch{};  // the memory goes back to the caller
    throw;
  }
}

}  // namespace bv::python
