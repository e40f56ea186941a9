#include "extract/prose.h"

#include "extract/words.h"

namespace bv {

bool OptOutMarker::names(RuleCode code) const {
  if (all) return true;
  for (RuleCode c : codes)
    if (c == code) return true;
  return false;
}

uint64_t ProseBlock::word_count() const { return count_words(normalised_words); }

}  // namespace bv
