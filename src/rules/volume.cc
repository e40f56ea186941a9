#include "rules/volume.h"

namespace bv {

std::vector<Finding> measure_volume(const std::vector<ProseBlock>& blocks,
                                    const ToolConfig& config) {
  std::vector<Finding> findings;
  for (const ProseBlock& block : blocks) {
    bool comment = block.kind == ProseKind::comment;
    RuleCode rule = comment ? RuleCode::BVR001 : RuleCode::BVR002;
    // `ignore` wins over everything; a marker can only silence more.
    if (config.ignores(rule) || block.marker.names(rule)) continue;
    uint64_t limit = comment ? config.comment_max_volume : config.docstring_max_volume;
    uint64_t words = block.word_count();
    if (words > limit)
      findings.push_back(Finding::for_volume(
          Location{block.path, block.first_line, block.last_line, block.kind}, words, limit));
  }
  return findings;
}

}  // namespace bv
