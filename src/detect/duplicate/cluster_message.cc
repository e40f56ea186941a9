/*
 * Builds the BVR003 finding for one duplicate cluster. The message names the first member's place,
 * lists up to ten of the others and ends with the weakest pair and its similarity. The similarity
 * is printed by three_decimals, which rounds the double's exact binary value with integer
 * arithmetic, so the digits do not depend on how a formatting library rounds.
 */
#include "detect/duplicate/cluster_message.h"

#include <cmath>
#include <cstdint>
#include <string_view>

#include <fmt/format.h>

#include "detect/duplicate/duplicate.h"
#include "detect/duplicate/invariant.h"

namespace bv {

std::string three_decimals(double value) {
  // value = mantissa * 2^exponent exactly, with a 53-bit integer mantissa;
  // value * 1000 is then an exact integer over a power of two.
  int exponent = 0;
  double fraction = std::frexp(value, &exponent);
  // frexp leaves the fraction in [0.5, 1), so scaling it by 2^53 gives the exact integer mantissa;
  // zero gives mantissa 0 and so "0.000".
  uint64_t mantissa = static_cast<uint64_t>(std::ldexp(fraction, 53));
  exponent -= 53;
  uint64_t scaled = mantissa * 1000;  // < 2^63
  uint64_t thousandths;
  if (exponent >= 0) {
    thousandths = scaled << exponent;  // whole numbers only: small in practice
  } else if (-exponent >= 64) {
    thousandths = 0;  // below 2^-11: under half a thousandth
  } else {
    int shift = -exponent;
    // Example: 0.8125 has mantissa 0.8125 * 2^53 and shift 53, so scaled >> 53 is 812 with the
    // remainder exactly half. 812 is even, so it stays "0.812".
    thousandths = scaled >> shift;
    uint64_t rest = scaled & ((uint64_t(1) << shift) - 1);
    uint64_t half = uint64_t(1) << (shift - 1);
    if (rest > half || (rest == half && thousandths % 2 == 1)) ++thousandths;
  }
  // The whole part and the three decimals, zero-padded; for example, 2500 thousandths gives
  // "2.500".
  return fmt::format("{}.{:03}", thousandths / 1000, thousandths % 1000);
}

namespace {

Location location_of(const ProseBlock& b) {
  return Location{std::string(b.path), b.first_line, b.last_line, b.kind};
}

}  // namespace

Finding cluster_finding(const DuplicateCluster& cluster) {
  // The message and the weakest pair below both need a first member and at least one other.
  if (cluster.members.size() < 2) invariant_broken("a cluster has at least two members");
  ClusterDetail detail;
  detail.locations.reserve(cluster.members.size());
  for (const ProseBlock* m : cluster.members) detail.locations.push_back(location_of(*m));
  detail.weakest = {location_of(*cluster.weakest_first), location_of(*cluster.weakest_second),
                    cluster.similarity};

  constexpr size_t kListed = 10;
  const std::vector<Location>& places = detail.locations;
  std::string others;
  // Lists the places after the first, from index 1 to at most kListed.
  for (size_t k = 1; k < places.size() && k <= kListed; ++k) {
    if (k > 1) others += ", ";
    others += display_location(places[k]);
  }
  // With 15 places, 14 are others: ten are listed, then "… and 4 more".
  if (places.size() - 1 > kListed)
    others = fmt::format("{} \u2026 and {} more", others, places.size() - 1 - kListed);
  std::string message = fmt::format(
      "{}: {} same explanation in {} places: {} (weakest {} ~ {}, similarity {})",
      display_location(places.front()), rule_code_text(RuleCode::BVR003), places.size(), others,
      display_location(detail.weakest.first), display_location(detail.weakest.second),
      three_decimals(cluster.similarity));
  // Copied before `detail` is moved into the finding, since `places` refers into `detail`.
  Location first = places.front();
  return Finding{std::move(first), std::move(message), std::move(detail), RuleCode::BVR003};
}

}  // namespace bv
