// The fixed texts: help, version line and rule table.
#pragma once

#include <string>

namespace bv {

std::string rules_text();    // one line per rule, each ending in "\n"
std::string help_text();     // the whole help text
std::string version_text();  // "brevander 0.5.5 (DATE)", no line end

}  // namespace bv
