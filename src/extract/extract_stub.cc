/*
 * Defines the marker and block queries: a marker names a code when it covers all codes or lists
 * that code, and a block's word count is the number of space-separated runs in its normalised
 * words, while extraction and unrecognised-code warnings yield nothing.
 */
#include "extract/prose.h"

namespace bv {

bool OptOutMarker::names(RuleCode code) const {
  if (all) return true;
  for (RuleCode c : codes)
    if (c == code) return true;
  return false;
}

// Counts the starts of runs of characters other than ' ': for " a bb  c" the count is 3; only the
// space character separates words.
uint64_t ProseBlock::word_count() const {
  uint64_t n = 0;
  bool in_word = false;
  for (char c : normalised_words) {
    bool space = c == ' ';
    if (!space && !in_word) ++n;
    in_word = !space;
  }
  return n;
}

// Placeholder until files are read: every file yields nothing.
ExtractionResult extract_prose(const std::vector<std::string>&) { return {}; }

std::vector<std::string> unrecognised_code_warnings(const std::vector<ProseBlock>&,
                                                    const std::vector<RuleCode>&, uint64_t,
                                                    uint64_t) {
  return {};
}

}  // namespace bv
