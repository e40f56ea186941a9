// BVR001 and BVR002: blocks over their word limit.
#pragma once

#include <vector>

#include "config/config.h"
#include "extract/prose.h"
#include "finding/finding.h"

namespace bv {

std::vector<Finding> measure_volume(const std::vector<ProseBlock>& blocks,
                                    const ToolConfig& config);

}  // namespace bv
