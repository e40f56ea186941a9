// BVR001 and BVR002: blocks over their word limit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "config/config.h"
#include "extract/prose.h"
#include "finding/finding.h"

namespace bv {

// The rule that measures blocks of `kind`: BVR001 for comments, BVR002 for
// docstrings.
RuleCode volume_rule(ProseKind kind);

// The word limit `config` sets for blocks of `kind`.
uint64_t volume_limit(ProseKind kind, const ToolConfig& config);

// Whether `block` has more words than its limit while its rule is not in
// `config`'s `ignore`. Markers are not consulted: a silenced block that is
// too long still matters to the warnings about its marker.
bool exceeds_volume_limit(const ProseBlock& block, const ToolConfig& config);

// One finding per block that exceeds its limit and whose marker does not
// silence its rule, in block order. The findings point at the blocks' paths.
// The vector has room for `room` more findings after them.
std::vector<Finding> measure_volume(std::span<const ProseBlock> blocks, const ToolConfig& config,
                                    size_t room = 0);

}  // namespace bv
