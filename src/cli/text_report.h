// The text report: one line per finding, then a summary or the all-clear.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "finding/finding.h"

namespace bv {

// Finding lines and the summary line; empty when there is nothing to say.
std::string render_text_report(const std::vector<Finding>& findings, size_t skipped);

// The same written to `sink` in pieces of some hundred kilobytes, in order;
// `sink` returns false to stop, and then so does this. Nothing is written
// when there is nothing to say.
bool write_text_report(const std::vector<Finding>& findings, size_t skipped,
                       const std::function<bool(std::string_view)>& sink);

// The all-clear line, green when `color` is set.
std::string all_clear_line(bool color);

// Whether the all-clear may be coloured: standard output is a terminal and
// NO_COLOR is unset or empty.
bool stdout_wants_color();

}  // namespace bv
