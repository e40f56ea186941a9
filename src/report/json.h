// The versioned JSON document of a check run.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "common/types.h"
#include "finding/finding.h"

namespace bv {

struct RunReport {
  // In reporting order. Their paths are views of text the caller keeps.
  std::vector<Finding> findings;
  std::vector<SkippedFile> skipped;   // every skipped file of the run
  std::vector<std::string> excluded;  // as displayed
  bool complete() const { return skipped.empty(); }
};

// Writes the whole document, ending in one line feed, to `sink` in pieces
// of some hundred kilobytes, in order; `sink` returns false to stop, and
// then so does this.
bool write_json_report(const RunReport& report, const std::function<bool(std::string_view)>& sink);

// The whole document as one string.
std::string render_json_report(const RunReport& report);

// Shortest decimal that reads back as `value`, always with a decimal point;
// `null` when not finite.
std::string json_number(double value);

}  // namespace bv
