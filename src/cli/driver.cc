#include "cli/driver.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <expected>
#include <unordered_set>
#include <sys/stat.h>

#include <fmt/format.h>

#include "cli/args.h"
#include "cli/output.h"
#include "cli/text_report.h"
#include "cli/texts.h"
#include "common/display.h"
#include "config/config.h"
#include "detect/duplicate/duplicate.h"
#include "extract/prose.h"
#include "finding/finding.h"
#include "report/json.h"
#include "rules/volume.h"
#include "walk/select.h"

namespace bv {

int exit_code(RunOutcome outcome) {
  switch (outcome) {
    case RunOutcome::Clean: return 0;
    case RunOutcome::Findings:
    case RunOutcome::Incomplete: return 1;
    case RunOutcome::Failed: return 2;
  }
  return 2;
}

namespace {

std::optional<std::string> canonical(const std::string& path) {
  char buf[PATH_MAX];
  if (::realpath(path.c_str(), buf) == nullptr) return std::nullopt;
  return std::string(buf);
}

}  // namespace

std::string identity_key(const std::string& path) {
  if (auto c = canonical(path)) return *c;
  std::string p = path;
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  size_t slash = p.rfind('/');
  std::string parent = slash == std::string::npos ? "." : (slash == 0 ? "/" : p.substr(0, slash));
  std::string last = slash == std::string::npos ? p : p.substr(slash + 1);
  if (auto c = canonical(parent)) return *c == "/" ? "/" + last : *c + "/" + last;
  return path;
}

namespace {

std::string config_name(const ToolConfig& config) {
  return config.source.is_defaults() ? std::string("the configuration")
                                     : escape_controls(display_bytes(*config.source.config_path));
}

bool is_regular_file(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Everything a check produced, up to the report.
struct CheckResult {
  RunReport report;
  RunOutcome outcome = RunOutcome::Clean;
};

std::expected<CheckResult, RunError> check(const CheckCommand& cmd) {
  // Stages 1-2: one configuration for every path.
  auto config = resolve_run_config(cmd.paths);
  if (!config) return std::unexpected(config.error());

  // Stage 3: every path selected before anything is measured.
  std::vector<PathSelection> selections;
  for (const std::string& path : cmd.paths) {
    auto sel = select_files(path, *config);
    if (!sel) return std::unexpected(sel.error());
    selections.push_back(std::move(*sel));
  }

  // Stage 4.
  if (config->ignore.size() == ALL_RULES.size())
    write_stderr(fmt::format(
        "warning: every rule (BVR001, BVR002, BVR003) is disabled by `ignore` in {}; this run "
        "cannot report a finding\n",
        config_name(*config)));

  // Stage 5: merge. Files named directly come before walked files.
  std::vector<std::string> files;
  std::unordered_set<std::string> file_keys;
  std::vector<std::string> walked;
  for (size_t i = 0; i < cmd.paths.size(); ++i) {
    std::vector<std::string>& into = is_regular_file(cmd.paths[i]) ? files : walked;
    into.insert(into.end(), selections[i].files.begin(), selections[i].files.end());
  }
  files.insert(files.end(), std::make_move_iterator(walked.begin()),
               std::make_move_iterator(walked.end()));
  // One walk never meets a place twice (links below the start are not
  // followed), so identity keys, which cost a realpath each, are only needed
  // when several selections can overlap.
  const bool may_overlap = cmd.paths.size() > 1;
  if (may_overlap)
    std::erase_if(files, [&](const std::string& f) {
      return !file_keys.insert(identity_key(f)).second;
    });

  std::unordered_set<std::string> excluded_seen;
  if (may_overlap) {
    for (const std::string& p : cmd.paths) excluded_seen.insert(identity_key(p));
    excluded_seen.insert(file_keys.begin(), file_keys.end());
  }
  CheckResult result;
  for (PathSelection& sel : selections)
    for (std::string& e : sel.excluded)
      if (!may_overlap || excluded_seen.insert(identity_key(e)).second)
        result.report.excluded.push_back(display_bytes(e));

  std::unordered_set<std::string> skipped_seen;
  std::vector<SkippedFile>& skipped = result.report.skipped;
  for (PathSelection& sel : selections)
    for (SkippedFile& s : sel.skipped)
      if (!may_overlap || skipped_seen.insert(identity_key(s.path)).second)
        skipped.push_back(std::move(s));

  // Stage 6.
  if (files.empty() && skipped.empty()) {
    if (cmd.paths.size() == 1)
      write_stderr(fmt::format("warning: no Python files under {}\n",
                               escape_controls(display_bytes(cmd.paths[0]))));
    else
      write_stderr("warning: no Python files under the selected paths\n");
    if (!result.report.excluded.empty())
      write_stderr(fmt::format(
          "warning: `exclude` in {} removed {} path(s) that could have been measured; nothing "
          "outside the excluded set was left to check\n",
          config_name(*config), result.report.excluded.size()));
  }

  // Stage 7.
  ExtractionResult extraction = extract_prose(files);
  skipped.insert(skipped.end(), std::make_move_iterator(extraction.skipped.begin()),
                 std::make_move_iterator(extraction.skipped.end()));

  // Stage 8: warnings, sorted by their bytes.
  std::vector<std::string> warnings = std::move(extraction.warnings);
  std::vector<std::string> marker_warnings =
      unrecognised_code_warnings(extraction.blocks, config->ignore, config->comment_max_volume,
                                 config->docstring_max_volume);
  warnings.insert(warnings.end(), std::make_move_iterator(marker_warnings.begin()),
                  std::make_move_iterator(marker_warnings.end()));
  // Paths and marker text may hold control characters: each line is shown
  // as one line, never as terminal commands.
  for (std::string& w : warnings) w = escape_controls(w);
  std::sort(warnings.begin(), warnings.end());
  std::string warning_text;
  for (const std::string& w : warnings) warning_text += w + "\n";
  write_stderr(warning_text);

  // Stages 9-11.
  std::vector<Finding> findings = measure_volume(extraction.blocks, *config);
  if (!config->ignores(RuleCode::BVR003)) {
    std::vector<const ProseBlock*> handed;
    for (const ProseBlock& b : extraction.blocks)
      if (!b.marker.names(RuleCode::BVR003)) handed.push_back(&b);
    for (const DuplicateCluster& c : detect_duplicates(handed))
      findings.push_back(Finding::for_cluster(c));
  }
  sort_findings(findings);
  result.report.findings = std::move(findings);

  // Stage 12.
  if (!skipped.empty()) {
    std::vector<std::string> lines;
    for (const SkippedFile& s : skipped)
      lines.push_back(escape_controls(fmt::format("  {}: {}", s.path, s.reason)));
    std::sort(lines.begin(), lines.end());
    std::string text = fmt::format("warning: {} file(s) skipped:\n", skipped.size());
    for (size_t i = 0; i < lines.size(); ++i) text += lines[i] + "\n";
    write_stderr(text);
    if (!config->ignores(RuleCode::BVR003))
      write_stderr(
          "warning: BVR003 was computed over an incomplete set of files; a missing file makes a "
          "different cluster graph, not the same clusters minus a file\n");
    result.outcome = RunOutcome::Incomplete;
  } else {
    result.outcome = result.report.findings.empty() ? RunOutcome::Clean : RunOutcome::Findings;
  }
  return result;
}

std::expected<void, RunError> write_report(const CheckResult& result, OutputFormat format) {
  const RunReport& r = result.report;
  if (format == OutputFormat::json) return write_stdout(render_json_report(r));
  std::string text = render_text_report(r.findings, r.skipped.size());
  if (!text.empty()) return write_stdout(text);
  return write_stdout(all_clear_line(stdout_wants_color()));
}

// Prints a run error the one way every error is printed.
int fail(const RunError& error) {
  if (error.kind == RunError::Kind::StdoutWrite && error.broken_pipe) return 0;
  write_stderr(fmt::format("error: {}\n", error.text()));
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
    if (auto written = write_report(*result, cmd.format); !written) return fail(written.error());
    return exit_code(result->outcome);
  }
  if (auto written = write_stdout(fixed); !written) return fail(written.error());
  return 0;
}

}  // namespace bv
