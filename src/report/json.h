// The versioned JSON document of a check run.
#pragma once

#include <string>
#include <vector>

#include "common/types.h"
#include "finding/finding.h"

namespace bv {

struct RunReport {
  std::vector<Finding> findings;     // in reporting order
  std::vector<SkippedFile> skipped;  // every skipped file of the run
  std::vector<std::string> excluded; // as displayed
  bool complete() const { return skipped.empty(); }
};

// The whole document, ending in one line feed.
std::string render_json_report(const RunReport& report);

// Shortest decimal that reads back as `value`, always with a decimal point;
// `null` when not finite.
std::string json_number(double value);

}  // namespace bv
