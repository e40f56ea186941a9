#include "rules/volume.h"

namespace bv {

// Placeholder until the volume rules land.
std::vector<Finding> measure_volume(const std::vector<ProseBlock>&, const ToolConfig&) {
  return {};
}

}  // namespace bv
