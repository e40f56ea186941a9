/*
 * Reports prose blocks that are too long. A block's kind picks its rule and its word limit from
 * the config. A block gives one finding, in block order, when its rule is not ignored, its marker
 * does not name that rule, and its word count is strictly above the limit.
 */
#include "rules/volume.h"

namespace bv {

RuleCode volume_rule(ProseKind kind) {
  return kind == ProseKind::comment ? RuleCode::BVR001 : RuleCode::BVR002;
}

uint64_t volume_limit(ProseKind kind, const ToolConfig& config) {
  return kind == ProseKind::comment ? config.comment_max_volume : config.docstring_max_volume;
}

bool exceeds_volume_limit(const ProseBlock& block, const ToolConfig& config) {
  // A count equal to the limit is not reported.
  return !config.ignores(volume_rule(block.kind)) &&
         block.word_count() > volume_limit(block.kind, config);
}

std::vector<Finding> measure_volume(const std::vector<ProseBlock>& blocks,
                                    const ToolConfig& config) {
  std::vector<Finding> findings;
  for (const ProseBlock& block : blocks) {
    // `ignore` wins over everything; a marker can only silence more.
    if (block.marker.names(volume_rule(block.kind)) || !exceeds_volume_limit(block, config))
      continue;
    findings.push_back(
        Finding::for_volume(Location{std::string(block.path), block.first_line, block.last_line, block.kind},
                            block.word_count(), volume_limit(block.kind, config)));
  }
  return findings;
}

}  // namespace bv
