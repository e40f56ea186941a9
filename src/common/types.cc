/*
 * Turns rule codes and prose kinds into their display text.
 */
#include "common/types.h"

namespace bv {

std::string_view rule_code_text(RuleCode code) {
  switch (code) {
    case RuleCode::BVR001: return "BVR001";
    case RuleCode::BVR002: return "BVR002";
    case RuleCode::BVR003: return "BVR003";
  }
  // Reached only for a value outside the three named codes, since the switch covers all of them.
  return "BVR???";
}

std::string all_rule_codes_text() {
  std::string out;
  for (RuleCode code : kAllRules) {
    if (!out.empty()) out += ", ";
    out += rule_code_text(code);
  }
  return out;
}

std::string_view prose_kind_text(ProseKind kind) {
  return kind == ProseKind::docstring ? "docstring" : "comment";
}

}  // namespace bv
