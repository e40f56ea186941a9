#include "extract/prose.h"

namespace bv {

bool OptOutMarker::names(RuleCode code) const {
  if (all) return true;
  for (RuleCode c : codes)
    if (c == code) return true;
  return false;
}

}  // namespace bv
