/*
 * Implements OptOutMarker, whose lists sit behind one pointer that stays null for an empty marker.
 * Copies build their own lists, and the accessors give empty views or false when the pointer is
 * null.
 */
#include "extract/prose.h"

namespace bv {

OptOutMarker::OptOutMarker(std::vector<RuleCode> codes, std::vector<std::string> unrecognised,
                           bool all) {
  if (!codes.empty() || !unrecognised.empty() || all)
    lists_ = std::make_unique<const Lists>(Lists{std::move(codes), std::move(unrecognised), all});
}

OptOutMarker::OptOutMarker(const OptOutMarker& other)
    : lists_(other.lists_ ? std::make_unique<const Lists>(*other.lists_) : nullptr) {}

OptOutMarker& OptOutMarker::operator=(const OptOutMarker& other) {
  // The copy is built into a temporary and then moved in, so the old lists are freed only after
  // the new ones exist.
  if (this != &other) *this = OptOutMarker(other);
  return *this;
}

std::span<const RuleCode> OptOutMarker::codes() const {
  if (!lists_) return {};
  return lists_->codes;
}

std::span<const std::string> OptOutMarker::unrecognised() const {
  if (!lists_) return {};
  return lists_->unrecognised;
}

bool OptOutMarker::names(RuleCode code) const {
  if (!lists_) return false;
  if (lists_->all) return true;
  for (RuleCode c : lists_->codes)
    if (c == code) return true;
  return false;
}

}  // namespace bv
