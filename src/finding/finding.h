// Findings: the one record every rule reports through, and their order.
#pragma once

#include <cstdint>
#include <memory>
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

// One reported place: a prose block in a file. A run can report millions of
// places, so the path is not copied: it is a view of the text the run keeps
// for its blocks, which must outlive the finding.
struct Location {
  std::string_view path;  // as displayed
  uint32_t line = 0;
  uint32_t end_line = 0;
  ProseKind kind = ProseKind::comment;
  friend bool operator==(const Location&, const Location&) = default;
};
// "path:line", or "path:line-end_line" when the block spans several lines.
std::string display_location(const Location& location);
// The same, appended to `out`.
void append_location(std::string& out, const Location& location);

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
  std::vector<Location> locations;  // every place, in member order
  WeakestEdge weakest;
};

// A cluster's detail is large and rare, so it is held apart and the common
// volume finding stays a few words long.
using FindingDetail = std::variant<VolumeDetail, std::unique_ptr<const ClusterDetail>>;

// The message is not stored: it is rendered from the other fields when the
// finding is written (see append_message), so that a run of millions of
// findings holds no text of its own.
struct Finding {
  Location location;
  FindingDetail detail;
  RuleCode code = RuleCode::BVR001;

  // A comment block (BVR001) or docstring (BVR002) over its word limit.
  static Finding for_volume(const Location& location, uint64_t words, uint64_t max_volume);
  // Repeated explanations (BVR003): the first place, every place and the
  // weakest edge; `detail.locations` holds at least two places.
  static Finding for_cluster(ClusterDetail detail);

  // The detail of a BVR003 finding; null for the others.
  const ClusterDetail* cluster() const {
    const auto* held = std::get_if<std::unique_ptr<const ClusterDetail>>(&detail);
    return held ? held->get() : nullptr;
  }
};

// A run can hold millions of volume findings at once.
static_assert(sizeof(void*) != 8 || sizeof(Finding) <= 64);

// The finding's complete one-line message, appended to `out`.
void append_message(std::string& out, const Finding& finding);
std::string finding_message(const Finding& finding);

// `value` with exactly three decimals, rounded to nearest with exact ties to
// the even digit, decided on the double's exact binary value (0.8125 gives
// "0.812"). For non-negative finite values.
std::string three_decimals(double value);

// Sort into reporting order: path bytes, line, end line, kind, code,
// message; findings equal in all six keep their order. Messages are only
// rendered for findings equal in the other five.
void sort_findings(std::vector<Finding>& findings);

// Whether `a` comes before `b` in that order.
bool finding_before(const Finding& a, const Finding& b);

}  // namespace bv
