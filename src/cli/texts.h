// The fixed texts: help, version line and rule table.
#pragma once

#include <string>

namespace bv {

std::string rules_text();  // one line per rule, each ending in "\n"
std::string help_text();   // the whole help text
// "brevander VERSION (DATE)", no line end: the project version of the build
// and the date of the commit it was built from.
std::string version_text();

}  // namespace bv
