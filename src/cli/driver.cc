#include "cli/driver.h"

#include <algorithm>
#include <expected>
#include <optional>
#include <span>
#include <utility>

#include <fmt/format.h>

#include "cli/args.h"
#include "cli/merge.h"
#include "cli/output.h"
#include "cli/text_report.h"
#include "cli/texts.h"
#include "cli/warnings.h"
#include "common/display.h"
#include "config/config.h"
#include "extract/prose.h"
#include "finding/finding.h"
#include "report/json.h"
#include "rules/duplicate/duplicate.h"
#include "rules/volume/volume.h"
#include "walk/select.h"

namespace bv {
namespace {

// How a run ended, fixed before the report is written.
enum class RunOutcome { Clean, Findings, Incomplete, Failed };

int exit_code(RunOutcome outcome) {
  switch (outcome) {
    case RunOutcome::Clean: return 0;
    case RunOutcome::Findings:
    case RunOutcome::Incomplete: return 1;
    case RunOutcome::Failed: return 2;
  }
  return 2;
}

// Everything a check produced, up to the report.
struct CheckResult {
  std::vector<std::string> warnings;  // for standard error, in order
  TextArena text;                     // the paths the findings point at
  RunReport report;
  RunOutcome outcome = RunOutcome::Clean;
};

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
std::expected<Measured, RunError> select_and_measure(const std::vector<std::string>& paths,
                                                     const ToolConfig& config,
                                                     const ComparisonWanted& wanted) {
  // A run fails with the error of the first path, in command-line order,
  // that fails its checks or its walk, whatever order the paths are walked
  // in. The checks are quick and made first: after a path that fails them,
  // none is walked, and the paths before it are walked only for an earlier
  // walk error, measuring nothing.
  std::vector<PathToSelect> checked;
  std::optional<std::pair<size_t, RunError>> failed;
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
      wanted);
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

// The findings of every rule not ignored, in reporting order.
std::vector<Finding> apply_rules(std::span<const ProseBlock> blocks, const ToolConfig& config) {
  // The duplicates first: they are few, and the volume findings, which can
  // be millions, then take one vector with room for them.
  std::vector<Finding> duplicates;
  if (!config.ignores(RuleCode::BVR003)) duplicates = duplicate_findings(blocks);
  std::vector<Finding> findings = measure_volume(blocks, config, duplicates.size());
  append(findings, std::move(duplicates));
  sort_findings(findings);
  return findings;
}

std::expected<CheckResult, RunError> check(const CheckCommand& cmd) {
  auto config = resolve_run_config(cmd.paths);
  if (!config) return std::unexpected(config.error());
  // Comparison words are kept only for the blocks the duplicate rule will
  // compare: none when it is ignored.
  const bool duplicates = !config->ignores(RuleCode::BVR003);
  const ComparisonWanted wanted = [&](const ProseBlock& block) {
    return duplicates && !block.marker.names(RuleCode::BVR003) && is_duplicate_candidate(block);
  };
  auto measured = select_and_measure(cmd.paths, *config, wanted);
  if (!measured) return std::unexpected(measured.error());
  auto& [run, extraction] = *measured;
  append(run.skipped, std::move(extraction.skipped));

  CheckResult result;
  result.warnings =
      run_warnings(cmd.paths, *config, run, std::move(extraction.warnings), extraction.blocks);
  result.report.findings = apply_rules(extraction.blocks, *config);
  result.text = std::move(extraction.text);
  result.report.excluded = std::move(run.excluded);
  result.report.skipped = std::move(run.skipped);
  result.outcome = !result.report.skipped.empty()    ? RunOutcome::Incomplete
                   : !result.report.findings.empty() ? RunOutcome::Findings
                                                     : RunOutcome::Clean;
  return result;
}

std::expected<void, RunError> write_report(const RunReport& report, OutputFormat format) {
  // Written a piece at a time, so that a long report is never held whole.
  std::expected<void, RunError> written;
  const auto to_stdout = [&](std::string_view piece) {
    written = write_stdout(piece);
    return written.has_value();
  };
  if (format == OutputFormat::json) {
    write_json_report(report, to_stdout);
    return written;
  }
  if (report.findings.empty() && report.skipped.empty())
    return write_stdout(all_clear_line(stdout_wants_color()));
  write_text_report(report.findings, report.skipped.size(), to_stdout);
  return written;
}

// Prints a run error the one way every error is printed.
int fail(const RunError& error) {
  if (error.is_broken_pipe()) return 0;
  (void)write_stderr(fmt::format("error: {}\n", error.text()));  // exits 2 either way
  return exit_code(RunOutcome::Failed);
}

}  // namespace

int run(const std::vector<std::string>& args) {
  auto command = parse_args(args);
  if (!command) return fail(command.error());

  std::string fixed;
  if (std::holds_alternative<HelpCommand>(*command)) {
    fixed = help_text();
  } else if (std::holds_alternative<VersionCommand>(*command)) {
    fixed = version_text() + "\n";
  } else if (std::holds_alternative<RulesCommand>(*command)) {
    fixed = rules_text();
  } else {
    const auto& cmd = std::get<CheckCommand>(*command);
    auto result = check(cmd);
    if (!result) return fail(result.error());
    // Every warning reaches standard error before the first byte of the report.
    std::string warnings;
    for (const std::string& w : result->warnings) warnings += w + "\n";
    // Warnings that could not be written leave the run without a full
    // account: it fails like a report that could not be written, and
    // writes none.
    if (!write_stderr(warnings)) return exit_code(RunOutcome::Failed);
    if (auto written = write_report(result->report, cmd.format); !written)
      return fail(written.error());
    return exit_code(result->outcome);
  }
  if (auto written = write_stdout(fixed); !written) return fail(written.error());
  return 0;
}

}  // namespace bv
