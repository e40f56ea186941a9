// Findings: the one record every rule reports through, and their order.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "common/types.h"

namespace bv {

struct RuleInfo {
  RuleCode code;
  std::string_view status;
  std::string_view summary;
};
extern const RuleInfo RULES[3];

// One reported place: a prose block in a file.
struct Location {
  std::string path;  // as displayed
  uint64_t line = 0;
  uint64_t end_line = 0;
  ProseKind kind = ProseKind::comment;
  friend bool operator==(const Location&, const Location&) = default;
};
// "path:line", or "path:line-end_line" when the block spans several lines.
std::string display_location(const Location& location);

struct VolumeDetail {
  uint64_t words = 0;
  uint64_t max_volume = 0;
};

struct WeakestEdge {
  Location first;
  Location second;
  double similarity = 0;
};

struct ClusterDetail {
  std::vector<Location> locations;
  WeakestEdge weakest;
};

using FindingDetail = std::variant<VolumeDetail, ClusterDetail>;

struct Finding {
  Location location;
  std::string message;
  FindingDetail detail;
  RuleCode code = RuleCode::BVR001;

  // A comment block (BVR001) or docstring (BVR002) over its word limit.
  // Repeated explanations (BVR003) are built by the duplicate rule.
  static Finding for_volume(const Location& location, uint64_t words, uint64_t max_volume);
};

// Stable sort into reporting order: path bytes, line, end line, kind, code,
// message.
void sort_findings(std::vector<Finding>& findings);

}  // namespace bv
