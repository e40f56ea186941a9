#include "detect/duplicate/cluster_message.h"

#include <cmath>

#include <gtest/gtest.h>

namespace bv {
namespace {

TEST(ThreeDecimals, RoundsTheExactValueHalfToEven) {
  struct Case {
    double value;
    const char* text;
  } cases[] = {
      {0.8125, "0.812"},  // exact tie: even digit
      {0.8135, "0.814"},  // the double lies above ...35: not a tie
      {0.7565, "0.756"},  // the double lies below ...65: not a tie
      {0.0625, "0.062"},
      {0.1875, "0.188"},
      {std::nextafter(0.8125, 1.0), "0.813"},
      {std::nextafter(0.8125, 0.0), "0.812"},
      {1.0, "1.000"},
      {0.75, "0.750"},
      {7.0 / 9.0, "0.778"},
      {13.0 / 17.0, "0.765"},
      {0.9995, "1.000"},  // the double lies above ...95
      {0.0, "0.000"},
      {1e-300, "0.000"},
      {2.5, "2.500"},
  };
  for (const Case& c : cases) EXPECT_EQ(three_decimals(c.value), c.text) << c.value;
}

}  // namespace
}  // namespace bv
