#include "check/check.h"

#include <algorithm>
#include <optional>
#include <span>
#include <utility>

#include "check/merge.h"
#include "check/warnings.h"
#include "common/display.h"
#include "config/config.h"
#include "finding/finding.h"
#include "rules/duplicate/duplicate.h"
#include "rules/volume/volume.h"
#include "walk/select.h"

namespace bv {
namespace {

template <class T>
void append(std::vector<T>& to, std::vector<T> from) {
  to.insert(to.end(), std::make_move_iterator(from.begin()), std::make_move_iterator(from.end()));
}

// The run's selection and the prose of its files.
struct Measured {
  MergedSelection run;
  ExtractionResult extraction;
};

// Selects the files of every path and measures them: the walk, on this
// thread, hands each file it selects to extraction, which measures it on the
// executor's threads while the walk goes on, one path or many alike.
std::expected<Measured, CheckError> select_and_measure(const std::vector<std::string>& paths,
                                                       const ToolConfig& config,
                                                       const ComparisonWanted& wanted,
                                                       KeepFiles keep) {
  // A run fails with the error of the first path, in command-line order,
  // that fails its checks or its walk, whatever order the paths are walked
  // in. The checks are quick and made first: after a path that fails them,
  // none is walked, and the paths before it are walked only for an earlier
  // walk error, measuring nothing.
  std::vector<PathToSelect> checked;
  std::optional<std::pair<size_t, CheckError>> failed;
  for (size_t i = 0; i < paths.size() && !failed; ++i) {
    auto path = check_path_to_select(paths[i], config);
    if (path)
      checked.push_back(std::move(*path));
    else
      failed.emplace(i, std::move(path.error()));
  }
  const bool measure = !failed;
  SelectionMerger merger(paths);
  std::vector<PathSelection> selections(paths.size());
  Measured out;
  out.extraction = extract_prose_as_found(
      [&](const PathSink& found) {
        for (size_t i : merger.order()) {
          if (i >= checked.size() || (failed && failed->first < i)) continue;
          auto one = select_files(checked[i], [&](const SelectedFile& file) {
            if (measure && merger.admit(i, file)) found(file);
          });
          if (one)
            selections[i] = std::move(*one);
          else if (!failed || i < failed->first)
            failed.emplace(i, std::move(one.error()));
        }
      },
      wanted, keep);
  if (failed) return std::unexpected(std::move(failed->second));
  out.run = std::move(merger).finish(std::move(selections));
  return out;
}

// The warnings of a run in the order they are printed: the settings, an
// empty selection, extraction's and the markers' (sorted together), and the
// skipped files.
std::vector<std::string> run_warnings(const std::vector<std::string>& paths,
                                      const ToolConfig& config, const MergedSelection& run,
                                      std::vector<std::string> extraction_warnings,
                                      std::span<const ProseBlock> blocks) {
  std::vector<std::string> out;
  if (auto w = all_rules_ignored_warning(config)) out.push_back(std::move(*w));
  append(out, nothing_to_measure_warnings(paths, run, config));

  std::vector<std::string> found = std::move(extraction_warnings);
  for (std::string& w : found) w = escape_controls(w);
  append(found, marker_warnings(blocks, config));
  std::sort(found.begin(), found.end());
  append(out, std::move(found));

  append(out, skipped_files_warnings(run.skipped, config));
  return out;
}

// The findings of every rule not ignored, in reporting order. With
// `silence`, also the codes that would silence them, per block.
std::vector<Finding> apply_rules(std::span<const ProseBlock> blocks, const ToolConfig& config,
                                 std::vector<CodeSet>* silence) {
  // The duplicates first: they are few, and the volume findings, which can
  // be millions, then take one vector with room for them.
  std::vector<Finding> duplicates;
  if (!config.ignores(RuleCode::BVR003)) {
    if (!silence) {
      duplicates = duplicate_findings(blocks);
    } else {
      silence->assign(blocks.size(), 0);
      std::vector<const ProseBlock*> handed;
      for (const ProseBlock& b : blocks)
        if (!b.marker.names(RuleCode::BVR003)) handed.push_back(&b);
      for (const DuplicateCluster& c : detect_duplicates(handed)) {
        duplicates.push_back(cluster_finding(c));
        for (size_t m = 1; m < c.members.size(); ++m)
          (*silence)[size_t(c.members[m] - blocks.data())] |= code_bit(RuleCode::BVR003);
      }
    }
  }
  std::vector<Finding> findings = measure_volume(blocks, config, duplicates.size());
  if (silence) {
    silence->resize(blocks.size(), 0);
    for (size_t i = 0; i < blocks.size(); ++i) {
      const RuleCode rule = volume_rule(blocks[i].kind);
      if (exceeds_volume_limit(blocks[i], config) && !blocks[i].marker.names(rule))
        (*silence)[i] |= code_bit(rule);
    }
  }
  append(findings, std::move(duplicates));
  sort_findings(findings);
  return findings;
}

}  // namespace

std::vector<Finding> check_blocks(std::span<const ProseBlock> blocks, const ToolConfig& config,
                                  std::vector<CodeSet>* silence) {
  return apply_rules(blocks, config, silence);
}

std::expected<CheckResult, CheckError> check(const std::vector<std::string>& paths,
                                             const CheckOptions& options) {
  auto config = resolve_run_config(paths);
  if (!config) return std::unexpected(config.error());
  // Comparison words are kept only for the blocks the duplicate rule will
  // compare: none when it is ignored.
  const bool duplicates = !config->ignores(RuleCode::BVR003);
  const ComparisonWanted wanted = [&](const ProseBlock& block) {
    return duplicates && !block.marker.names(RuleCode::BVR003) && is_duplicate_candidate(block);
  };
  auto measured = select_and_measure(paths, *config, wanted,
                                     options.keep_places ? KeepFiles::yes : KeepFiles::no);
  if (!measured) return std::unexpected(measured.error());
  auto& [run, extraction] = *measured;
  append(run.skipped, std::move(extraction.skipped));

  CheckResult result;
  result.warnings =
      run_warnings(paths, *config, run, std::move(extraction.warnings), extraction.blocks);
  result.report.findings =
      apply_rules(extraction.blocks, *config, options.keep_places ? &result.silence : nullptr);
  result.text = std::move(extraction.text);
  result.report.excluded = std::move(run.excluded);
  result.report.skipped = std::move(run.skipped);
  result.outcome = !result.report.skipped.empty()    ? RunOutcome::Incomplete
                   : !result.report.findings.empty() ? RunOutcome::Findings
                                                     : RunOutcome::Clean;
  if (options.keep_places) {
    result.blocks = std::move(extraction.blocks);
    result.files = std::move(extraction.files);
  }
  return result;
}

}  // namespace bv
