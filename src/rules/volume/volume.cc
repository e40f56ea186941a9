#include "rules/volume/volume.h"

namespace bv {

RuleCode volume_rule(ProseKind kind) {
  return kind == ProseKind::comment ? RuleCode::BVR001 : RuleCode::BVR002;
}

uint64_t volume_limit(ProseKind kind, const ToolConfig& config) {
  return kind == ProseKind::comment ? config.comment_max_volume : config.docstring_max_volume;
}

bool exceeds_volume_limit(const ProseBlock& block, const ToolConfig& config) {
  return !config.ignores(volume_rule(block.kind)) &&
         block.word_count() > volume_limit(block.kind, config);
}

namespace {

bool reported(const ProseBlock& block, const ToolConfig& config) {
  // `ignore` wins over everything; a marker can only silence more.
  return !block.marker.names(volume_rule(block.kind)) && exceeds_volume_limit(block, config);
}

}  // namespace

std::vector<Finding> measure_volume(std::span<const ProseBlock> blocks, const ToolConfig& config,
                                    size_t room) {
  // Counted first, so that millions of findings are stored once, without
  // the copies a growing vector makes.
  size_t count = 0;
  for (const ProseBlock& block : blocks) count += reported(block, config);
  std::vector<Finding> findings;
  findings.reserve(count + room);
  for (const ProseBlock& block : blocks) {
    if (!reported(block, config)) continue;
    findings.push_back(
        Finding::for_volume(Location{block.path, block.first_line, block.last_line, block.kind},
                            block.word_count(), volume_limit(block.kind, config)));
  }
  return findings;
}

}  // namespace bv
