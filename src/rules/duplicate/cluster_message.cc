// The BVR003 finding of one cluster.
#include "common/invariant.h"
#include "rules/duplicate/duplicate.h"

namespace bv {

namespace {

// A block's place for a finding: its path, first and last line, and kind. The comparison text is
// not part of it.
Location location_of(const ProseBlock& b) {
  return Location{b.path, b.first_line, b.last_line, b.kind};
}

}  // namespace

// The weakest edge's two ends are members, so their Locations are equal to entries of
// detail.locations, and the test shows the finding's own location is the first member's.
Finding cluster_finding(const DuplicateCluster& cluster) {
  // A cluster with fewer than two members is treated as a broken invariant rather than turned into
  // an empty finding.
  if (cluster.members.size() < 2) invariant_broken("a cluster has at least two members");
  ClusterDetail detail;
  detail.locations.reserve(cluster.members.size());
  for (const ProseBlock* m : cluster.members) detail.locations.push_back(location_of(*m));
  detail.weakest = {location_of(*cluster.weakest_first), location_of(*cluster.weakest_second),
                    cluster.similarity};
  return Finding::for_cluster(std::move(detail));
}

}  // namespace bv
