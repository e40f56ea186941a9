#include "extract/block.h"

#include "extract/clean.h"
#include "extract/text.h"
#include "extract/words.h"

namespace bv {

void measure_block(ProseBlock& block, std::string_view text, TextRange range,
                   const ComparisonWanted& wanted, TextArena& arena, BlockScratch& scratch) {
  const std::string_view own = text.substr(range.start, range.end - range.start);
  BlockScratch large;
  BlockScratch& s = own.size() <= kReusedScratchText ? scratch : large;
  std::string_view comparison;
  if (block.kind == ProseKind::comment) {
    // Every line of a comment block is blank, a lone `\` or starts with
    // `#`, so cleaning keeps all of it; it would only rejoin the lines with
    // `\n`, which changes no word. Both word forms then come from one pass.
    comparison = normalise(own, true, s.words);
    block.set_word_count(count_words_without_operators(comparison));
  } else {
    const bool kept_all = clean_for_comparison(own, s.cleaned);
    comparison = normalise(s.cleaned, true, s.words);
    // Line breaks are all that cleaning changed when it kept every line, and
    // they separate words the same either way. Otherwise the cleaned text has
    // served and its storage takes the plain words.
    block.set_word_count(kept_all ? count_words_without_operators(comparison)
                                  : count_normalised_words(normalise(own, false, s.cleaned)));
  }
  if (wanted(block)) block.comparison_words = arena.append(comparison);
}

}  // namespace bv
