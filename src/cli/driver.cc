#include "cli/driver.h"

#include <algorithm>
#include <expected>
#include <optional>
#include <span>
#include <utility>

#include <fmt/format.h>

#include "check/check.h"
#include "cli/args.h"
#include "cli/output.h"
#include "cli/text_report.h"
#include "cli/texts.h"
#include "report/json.h"

namespace bv {
namespace {

int exit_code(RunOutcome outcome) {
  switch (outcome) {
    case RunOutcome::Clean: return 0;
    case RunOutcome::Findings:
    case RunOutcome::Incomplete: return 1;
  }
  return 2;
}

// A run that stops with an error exits so.
constexpr int kFailed = 2;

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
  return kFailed;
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
    auto result = check(cmd.paths);
    if (!result) return fail(RunError::from(std::move(result.error())));
    // Every warning reaches standard error before the first byte of the report.
    std::string warnings;
    for (const std::string& w : result->warnings) warnings += w + "\n";
    // Warnings that could not be written leave the run without a full
    // account: it fails like a report that could not be written, and
    // writes none.
    if (!write_stderr(warnings)) return kFailed;
    if (auto written = write_report(result->report, cmd.format); !written)
      return fail(written.error());
    return exit_code(result->outcome);
  }
  if (auto written = write_stdout(fixed); !written) return fail(written.error());
  return 0;
}

}  // namespace bv
