#include "detect/duplicate/duplicate.h"

#include <cstdlib>

namespace bv {

// Placeholder until the duplicate rule lands.
std::vector<DuplicateCluster> detect_duplicates(const std::vector<const ProseBlock*>&) {
  return {};
}

Finding Finding::for_cluster(const DuplicateCluster&) { std::abort(); }

}  // namespace bv
