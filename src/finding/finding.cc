#include "finding/finding.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <numeric>

#include <fmt/format.h>

namespace bv {

const RuleInfo RULES[3] = {
    {RuleCode::BVR001, "Released", "A comment run longer than its word limit"},
    {RuleCode::BVR002, "Released", "A docstring longer than its word limit"},
    {RuleCode::BVR003, "Released",
     "One explanation repeated across comments and docstrings, reported once with every place "
     "it appears"},
};

void append_location(std::string& out, const Location& l) {
  out += l.path;
  if (l.end_line > l.line)
    fmt::format_to(std::back_inserter(out), ":{}-{}", l.line, l.end_line);
  else
    fmt::format_to(std::back_inserter(out), ":{}", l.line);
}

std::string display_location(const Location& l) {
  std::string out;
  append_location(out, l);
  return out;
}

Finding Finding::for_volume(const Location& location, uint64_t words, uint64_t max_volume) {
  RuleCode code = location.kind == ProseKind::comment ? RuleCode::BVR001 : RuleCode::BVR002;
  return Finding{location, VolumeDetail{words, max_volume}, code};
}

Finding Finding::for_cluster(ClusterDetail detail) {
  Location first = detail.locations.front();
  return Finding{first, std::make_unique<const ClusterDetail>(std::move(detail)), RuleCode::BVR003};
}

std::string three_decimals(double value) {
  // value = mantissa * 2^exponent exactly, with a 53-bit integer mantissa;
  // value * 1000 is then an exact integer over a power of two.
  int exponent = 0;
  double fraction = std::frexp(value, &exponent);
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
    thousandths = scaled >> shift;
    uint64_t rest = scaled & ((uint64_t(1) << shift) - 1);
    uint64_t half = uint64_t(1) << (shift - 1);
    if (rest > half || (rest == half && thousandths % 2 == 1)) ++thousandths;
  }
  return fmt::format("{}.{:03}", thousandths / 1000, thousandths % 1000);
}

namespace {

void append_volume_message(std::string& out, const Location& location, RuleCode code,
                           const VolumeDetail& v) {
  std::string_view c = rule_code_text(code);
  append_location(out, location);
  fmt::format_to(std::back_inserter(out),
                 ": {} {} is {} words long, over the {}-word limit \u2014 shorten it, or mark it "
                 "with `# !{}` on the line above it",
                 c, prose_kind_text(location.kind), v.words, v.max_volume, c);
}

// Lists the first place, the count, at most ten further places and the
// weakest edge: however many places the cluster has, the message stays short.
void append_cluster_message(std::string& out, const ClusterDetail& d) {
  constexpr size_t kListed = 10;
  const std::vector<Location>& places = d.locations;
  append_location(out, places.front());
  fmt::format_to(std::back_inserter(out),
                 ": {} same explanation in {} places: ", rule_code_text(RuleCode::BVR003),
                 places.size());
  for (size_t k = 1; k < places.size() && k <= kListed; ++k) {
    if (k > 1) out += ", ";
    append_location(out, places[k]);
  }
  if (places.size() - 1 > kListed)
    fmt::format_to(std::back_inserter(out), " \u2026 and {} more", places.size() - 1 - kListed);
  out += " (weakest ";
  append_location(out, d.weakest.first);
  out += " ~ ";
  append_location(out, d.weakest.second);
  out += ", similarity ";
  out += three_decimals(d.weakest.similarity);
  out += ')';
}

}  // namespace

void append_message(std::string& out, const Finding& f) {
  if (const auto* v = std::get_if<VolumeDetail>(&f.detail))
    append_volume_message(out, f.location, f.code, *v);
  else
    append_cluster_message(out, *std::get<std::unique_ptr<const ClusterDetail>>(f.detail));
}

std::string finding_message(const Finding& f) {
  std::string out;
  append_message(out, f);
  return out;
}

namespace {

// Negative, zero or positive as `a` sorts before, with or after `b`, on all
// six keys. Equal places and rules are rare (a place holds one block): only
// then are the messages made, into the two scratch strings, and compared.
int compare_findings(const Finding& a, const Finding& b, std::string& scratch_a,
                     std::string& scratch_b) {
  const Location &x = a.location, &y = b.location;
  // The findings of one file share its path: equal views need no compare.
  if (x.path.data() != y.path.data() || x.path.size() != y.path.size())
    if (int c = x.path.compare(y.path); c != 0) return c;
  if (x.line != y.line) return x.line < y.line ? -1 : 1;
  if (x.end_line != y.end_line) return x.end_line < y.end_line ? -1 : 1;
  if (x.kind != y.kind) return x.kind < y.kind ? -1 : 1;
  if (a.code != b.code) return a.code < b.code ? -1 : 1;
  scratch_a.clear();
  scratch_b.clear();
  append_message(scratch_a, a);
  append_message(scratch_b, b);
  return scratch_a.compare(scratch_b);
}

}  // namespace

bool finding_before(const Finding& a, const Finding& b) {
  std::string scratch_a, scratch_b;
  return compare_findings(a, b, scratch_a, scratch_b) < 0;
}

void sort_findings(std::vector<Finding>& findings) {
  std::string scratch_a, scratch_b;
  if (findings.size() >= UINT32_MAX) {
    std::stable_sort(findings.begin(), findings.end(), [&](const Finding& a, const Finding& b) {
      return compare_findings(a, b, scratch_a, scratch_b) < 0;
    });
    return;
  }
  // The order is sorted as indices, the original index breaking the last
  // ties, so the sort is stable without a buffer of findings; the findings
  // are then moved into place once.
  std::vector<uint32_t> order(findings.size());
  std::iota(order.begin(), order.end(), 0u);
  std::sort(order.begin(), order.end(), [&](uint32_t i, uint32_t j) {
    int c = compare_findings(findings[i], findings[j], scratch_a, scratch_b);
    return c != 0 ? c < 0 : i < j;
  });
  // Position k receives the finding at order[k]: follow each cycle of the
  // permutation, marking a settled position by order[k] == k.
  for (uint32_t start = 0; start < order.size(); ++start) {
    if (order[start] == start) continue;
    Finding held = std::move(findings[start]);
    uint32_t k = start;
    while (order[k] != start) {
      uint32_t from = order[k];
      findings[k] = std::move(findings[from]);
      order[k] = k;
      k = from;
    }
    findings[k] = std::move(held);
    order[k] = k;
  }
}

}  // namespace bv
