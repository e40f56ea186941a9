// One check, from configuration to ordered findings: the pipeline that
// `brevander check` reports and `brevander-mark` silences.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "config/config.h"
#include "config/config_error.h"
#include "extract/prose.h"
#include "extract/text_arena.h"
#include "report/json.h"
#include "walk/select_error.h"

namespace bv {

// How a run ended, fixed before the report is written (a run that stops
// with an error has no CheckResult).
enum class RunOutcome { Clean, Findings, Incomplete };

// Why a check could not start: its configuration or the selection of a
// path failed. Each error renders its own text.
using CheckError = std::variant<ConfigError, SelectError>;

// What a caller wants kept beyond the report.
struct CheckOptions {
  // Keep the blocks, the measured files (with digests of their bytes) and,
  // per block, the codes that would silence the findings at it.
  bool keep_places = false;
};

// The rule codes a marker must name at one block for the findings reported
// there to go: bit `1 << int(code)` for each code.
using CodeSet = uint8_t;
inline constexpr CodeSet code_bit(RuleCode code) { return CodeSet(1u << unsigned(code)); }

// Everything a check produced, up to the report.
struct CheckResult {
  std::vector<std::string> warnings;  // for standard error, in order, without line breaks
  TextArena text;                     // the paths the findings point at
  RunReport report;
  RunOutcome outcome = RunOutcome::Clean;

  // With keep_places only:
  ProseBlocks blocks;               // every block of the run, in file order
  std::vector<MeasuredFile> files;  // the files with blocks, their block ranges and digests
  // Per block of `blocks`: the codes a marker at it must name so that the
  // check reports nothing there. BVR001 or BVR002 for a block over its limit
  // whose marker does not name its rule, BVR003 for every place of a
  // duplicate cluster but its first. A cluster loses every member but one,
  // and removing members of a cluster never joins others, so once all are
  // marked no cluster is left.
  std::vector<CodeSet> silence;
};

// Runs the check of `paths` (raw bytes, as typed): configuration,
// selection, extraction, the rules and the order of the findings. Prints
// nothing.
std::expected<CheckResult, CheckError> check(const std::vector<std::string>& paths,
                                             const CheckOptions& options = {});

// The findings of every rule the configuration does not ignore over blocks
// measured already (in file order), in reporting order, as `check` finds
// them; with `silence`, also the codes that would silence them, per block.
// For a caller that keeps a run's blocks and measures some files again.
std::vector<Finding> check_blocks(std::span<const ProseBlock> blocks, const ToolConfig& config,
                                  std::vector<CodeSet>* silence = nullptr);

}  // namespace bv
