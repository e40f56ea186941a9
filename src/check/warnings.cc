/*
 * Builds the warning texts a check prints, each a complete string, passing paths and quoted input
 * through escape_controls so a control byte cannot start a false line. The configuration is named
 * by its file when it has one.
 */
#include "check/warnings.h"

#include <algorithm>
#include <optional>
#include <string>

#include <fmt/format.h>

#include "common/display.h"
#include "rules/duplicate/duplicate.h"
#include "rules/volume/volume.h"

namespace bv {
namespace {

// A configuration read from no file is called "the configuration".
std::string config_name(const ToolConfig& config) {
  const std::optional<std::string>& path = config.source.config_path;
  return path ? escape_controls(display_bytes(*path)) : std::string("the configuration");
}

}  // namespace

std::optional<std::string> all_rules_ignored_warning(const ToolConfig& config) {
  if (config.ignore.size() != kAllRules.size()) return std::nullopt;
  return fmt::format(
      "warning: every rule ({}) is disabled by `ignore` in {}; this run cannot report a finding",
      all_rule_codes_text(), config_name(config));
}

std::vector<std::string> nothing_to_measure_warnings(const std::vector<std::string>& paths,
                                                     const MergedSelection& run,
                                                     const ToolConfig& config) {
  std::vector<std::string> out;
  // Any measured or skipped file suppresses these warnings; skipped files get their own list from
  // skipped_files_warnings.
  if (!run.files.empty() || !run.skipped.empty()) return out;
  if (paths.size() == 1)
    out.push_back(
        fmt::format("warning: no Python files under {}", escape_controls(display_bytes(paths[0]))));
  else
    out.emplace_back("warning: no Python files under the selected paths");
  // The exclude count follows the no-files warning, explaining why the selection came up empty.
  if (!run.excluded.empty())
    out.push_back(fmt::format(
        "warning: `exclude` in {} removed {} path(s) that could have been measured; nothing "
        "outside the excluded set was left to check",
        config_name(config), run.excluded.size()));
  return out;
}

std::vector<std::string> marker_warnings(std::span<const ProseBlock> blocks,
                                         const ToolConfig& config) {
  std::vector<std::string> out;
  for (const ProseBlock& block : blocks) {
    if (block.marker.unrecognised().empty()) continue;
    // A marker on a block no rule could report is harmless, however odd.
    if (!exceeds_volume_limit(block, config) && !is_duplicate_candidate(block)) continue;
    for (const std::string& piece : block.marker.unrecognised())
      out.push_back(escape_controls(fmt::format(
          "warning: {}:{}: `{}` in an opt-out marker is not a rule code; it silences nothing",
          block.path, block.first_line - 1, cut_quoted(piece))));
  }
  return out;
}

std::vector<std::string> skipped_files_warnings(const std::vector<SkippedFile>& skipped,
                                                const ToolConfig& config) {
  std::vector<std::string> out;
  if (skipped.empty()) return out;
  std::vector<std::string> lines;
  lines.reserve(skipped.size());
  // Lines are escaped before sorting, so a path holding a newline sorts by its escaped form.
  for (const SkippedFile& s : skipped)
    lines.push_back(escape_controls(fmt::format("  {}: {}", s.path, s.reason)));
  std::sort(lines.begin(), lines.end());
  // All skipped files go into one multi-line warning, count first, so they stay together among the
  // other warnings.
  std::string list = fmt::format("warning: {} file(s) skipped:", skipped.size());
  for (const std::string& line : lines) list += "\n" + line;
  out.push_back(std::move(list));
  // The incomplete-set note only matters when the duplicate rule ran.
  if (!config.ignores(RuleCode::BVR003))
    out.emplace_back(
        "warning: BVR003 was computed over an incomplete set of files; a missing file makes a "
        "different cluster graph, not the same clusters minus a file");
  return out;
}

}  // namespace bv
