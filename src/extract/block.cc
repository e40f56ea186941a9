#include "extract/block.h"

#include "extract/clean.h"
#include "extract/words.h"

namespace bv {

ProseBlock build_block(std::string_view path, ProseKind kind, std::string_view text,
                       const LineIndex& index, TextRange range) {
  ProseBlock block;
  block.path = path;
  block.kind = kind;
  block.text = text.substr(range.start, range.end - range.start);
  block.first_line = index.line_of(range.start);
  block.last_line = index.line_of(range.end);
  block.normalised_words = normalise(block.text, false);
  thread_local std::string cleaned;
  clean_for_comparison(block.text, cleaned);
  block.comparison_words = normalise(cleaned, true);
  return block;
}

}  // namespace bv
