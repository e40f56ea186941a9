// Vocabulary types shared by every stage of a check run.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace bv {

// The three rules, ordered BVR001 < BVR002 < BVR003.
enum class RuleCode : uint8_t { BVR001, BVR002, BVR003 };
inline constexpr std::array<RuleCode, 3> kAllRules = {RuleCode::BVR001, RuleCode::BVR002,
                                                      RuleCode::BVR003};
std::string_view rule_code_text(RuleCode code);
// Every rule code in rule order, comma-separated: "BVR001, BVR002, BVR003".
std::string all_rule_codes_text();

// What a prose block is; docstrings sort before comments.
enum class ProseKind : uint8_t { docstring, comment };
std::string_view prose_kind_text(ProseKind kind);

// A half-open byte range [start, end) in one source text.
struct TextRange {
  uint32_t start = 0;
  uint32_t end = 0;
  friend bool operator==(const TextRange&, const TextRange&) = default;
};

// A file or walk entry that could not be measured: the path as displayed and
// a complete reason.
struct SkippedFile {
  std::string path;
  std::string reason;
  friend bool operator==(const SkippedFile&, const SkippedFile&) = default;
};

}  // namespace bv
