// The BVR003 finding's message.
#pragma once

#include <string>

namespace bv {

// `value` with exactly three decimals, rounded to nearest with exact ties to
// the even digit, decided on the double's exact binary value (0.8125 gives
// "0.812"). For non-negative finite values.
std::string three_decimals(double value);

}  // namespace bv
