/*
 * Decides which prose blocks are long enough to compare for duplicates.
 */
#include "rules/duplicate/vocabulary.h"

namespace bv {

bool is_duplicate_candidate(const ProseBlock& block) {
  return block.last_line > block.first_line && block.word_count() >= 8;
}

}  // namespace bv
