#include "finding/finding.h"

#include <algorithm>
#include <fmt/format.h>

namespace bv {

const RuleInfo RULES[3] = {
    {RuleCode::BVR001, "Released", "A comment run longer than its word limit"},
    {RuleCode::BVR002, "Released", "A docstring longer than its word limit"},
    {RuleCode::BVR003, "Released",
     "One explanation repeated across comments and docstrings, reported once with every place "
     "it appears"},
};

std::string display_location(const Location& l) {
  if (l.end_line > l.line) return fmt::format("{}:{}-{}", l.path, l.line, l.end_line);
  return fmt::format("{}:{}", l.path, l.line);
}

Finding Finding::for_volume(const Location& location, uint64_t words, uint64_t max_volume) {
  RuleCode code = location.kind == ProseKind::comment ? RuleCode::BVR001 : RuleCode::BVR002;
  std::string_view c = rule_code_text(code);
  std::string message = fmt::format(
      "{}: {} {} is {} words long, over the {}-word limit \u2014 shorten it, or mark it with "
      "`# !{}` on the line above it",
      display_location(location), c, prose_kind_text(location.kind), words, max_volume, c);
  return Finding{location, std::move(message), VolumeDetail{words, max_volume}, code};
}

void sort_findings(std::vector<Finding>& findings) {
  std::stable_sort(findings.begin(), findings.end(), [](const Finding& a, const Finding& b) {
    const Location &x = a.location, &y = b.location;
    if (int c = x.path.compare(y.path); c != 0) return c < 0;
    if (x.line != y.line) return x.line < y.line;
    if (x.end_line != y.end_line) return x.end_line < y.end_line;
    if (x.kind != y.kind) return x.kind < y.kind;
    if (a.code != b.code) return a.code < b.code;
    return a.message < b.message;
  });
}

}  // namespace bv
