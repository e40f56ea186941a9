#include "extract/block.h"

#include "extract/clean.h"
#include "extract/text.h"
#include "extract/words.h"

namespace bv {

ProseBlock build_block(std::string_view path, ProseKind kind, std::string_view text,
                       TextRange range, uint32_t first_line, uint32_t last_line) {
  ProseBlock block;
  block.path = path;
  block.kind = kind;
  block.text = text.substr(range.start, range.end - range.start);
  block.first_line = first_line;
  block.last_line = last_line;
  if (kind == ProseKind::comment) {
    // Every line of a comment block is blank, a lone `\` or starts with
    // `#`, so cleaning keeps all of it; it would only rejoin the lines with
    // `\n`, which changes no word. Both word lists then come from one pass.
    block.comparison_words = normalise(block.text, true);
    block.normalised_words = drop_operator_words(block.comparison_words);
  } else {
    thread_local std::string reused;
    std::string own;
    std::string& cleaned = block.text.size() <= kReusedScratchText ? reused : own;
    const bool kept_all = clean_for_comparison(block.text, cleaned);
    block.comparison_words = normalise(cleaned, true);
    // Line breaks are all that cleaning changed, and they separate words
    // the same either way.
    block.normalised_words = kept_all ? drop_operator_words(block.comparison_words)
                                      : normalise(block.text, false);
  }
  block.set_word_count(count_normalised_words(block.normalised_words));
  return block;
}

}  // namespace bv
