#include "extract/prose.h"

#include "extract/words.h"

namespace bv {

bool OptOutMarker::names(RuleCode code) const {
  if (all) return true;
  for (RuleCode c : codes)
    if (c == code) return true;
  return false;
}

uint64_t ProseBlock::word_count() const {
  if (word_count_ == kNotCounted) word_count_ = count_words(normalised_words);
  return word_count_;
}

}  // namespace bv
