/*
 * Parses brevander-mark's arguments, runs the check, and for each measured file turns its silenced
 * blocks into marker targets, then rewrites the file or, in a dry run, gathers a diff, counting
 * the codes added. A file is marked only if its bytes still match the digest taken at check time;
 * each place left unmarked becomes a "path:line: reason" line. run_mark prints the diff on stdout,
 * then the summary and the sorted leftovers on stderr, and picks the exit code from them.
 */
#include "mark/mark.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <map>
#include <optional>

#include <fmt/format.h>

#include "check/check.h"
#include "cli/output.h"
#include "cli/texts.h"
#include "common/digest.h"
#include "common/display.h"
#include "common/file.h"
#include "common/utf8.h"
#include "extract/source.h"
#include "fix/marker_edits.h"
#include "mark/diff.h"

namespace bv {
namespace {

std::unexpected<RunError> usage(std::string message) {
  // Usage errors carry the program name along with the message.
  return std::unexpected<RunError>(RunError::Usage{std::move(message), "brevander-mark"});
}

constexpr const char* kChangedSinceCheck = "it changed since it was checked; not marked";

// What marking one run did.
struct Tally {
  // Indexed by size_t(RuleCode); summary walks kAllRules over it.
  std::array<size_t, 3> codes{};  // codes added, per rule
  size_t files = 0;               // files given markers
  std::vector<std::string> left;  // "path:line: reason", one per place not marked
  std::string diff;               // with --dry-run
};

// Expands a code bit set into its rule codes in kAllRules order; an empty set gives an empty list.
std::vector<RuleCode> codes_of(CodeSet set) {
  std::vector<RuleCode> out;
  for (RuleCode c : kAllRules)
    if (set & code_bit(c)) out.push_back(c);
  return out;
}

// The path a diff names a file by: the path it was selected by, but for a
// file named through a symbolic link, whose edits go to the file the link
// names (tools that apply diffs replace a link with a file): that file's
// path, relative to the working directory when it lies below it.
std::string diff_path(const SelectedFile& file) {
  // Walked files, files that are not symbolic links, and paths lstat cannot read keep their
  // selected path.
  struct stat st{};
  if (file.walked() || ::lstat(file.path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
    return file.path;
  auto target = canonical_path(file.path);
  auto here = canonical_path(".");
  if (!target) return file.path;
  // With working directory /w and target /w/src/a.py the diff names src/a.py; a target outside /w,
  // or any target when the working directory cannot be resolved, keeps its absolute canonical
  // path.
  if (here && target->starts_with(*here + "/")) return target->substr(here->size() + 1);
  return *target;
}

// Marks the places of one measured file, or notes why they stay.
void mark_file(const CheckResult& result, const MeasuredFile& measured, bool dry_run,
               Tally& tally) {
  // One target per block with any silenced code, placed at the block's first line.
  std::vector<MarkTarget> targets;
  for (size_t b = measured.first_block; b < measured.end_block; ++b)
    if (result.silence[b] != 0)
      targets.push_back({result.blocks[b].first_line, codes_of(result.silence[b])});
  if (targets.empty()) return;
  // The first block's path, with control characters escaped, names the file in every message.
  const std::string shown = escape_controls(result.blocks[measured.first_block].path);
  const auto leave_all = [&](std::string_view reason) {
    for (const MarkTarget& t : targets)
      tally.left.push_back(fmt::format("{}:{}: {}", shown, t.first_line, reason));
  };

  const SelectedFile& file = measured.file;
  // A walked file is opened relative to its walk's start directory by the part of the path below
  // it; any other file by its path alone.
  auto rewrite = file.walked()
                     ? FileRewrite::open(file.path, file.start->fd(),
                                         file.path.c_str() + file.below, kMaxSourceBytes - 1)
                     : FileRewrite::open(file.path, -1, nullptr, kMaxSourceBytes - 1);
  if (!rewrite) return leave_all(rewrite.error());
  // A digest mismatch means the file changed after the check, so every target is left.
  if (digest_bytes(rewrite->bytes()) != measured.digest) return leave_all(kChangedSinceCheck);

  const MarkedText marked = mark_text(rewrite->bytes(), targets);
  // When mark_text fails nothing is written, even for targets that could be placed; only
  // placements with an unplaceable reason are listed.
  if (!marked.ok) {
    for (const Placement& p : marked.placements)
      if (!p.unplaceable.empty())
        tally.left.push_back(fmt::format("{}:{}: {}", shown, p.target.first_line, p.unplaceable));
    return;
  }
  // No edits: the markers are already in place, and the file adds nothing to the tally.
  if (marked.edits.empty()) return;
  if (dry_run) {
    // The diff is built against the bytes read from disk, and the file stays untouched; both
    // branches then count the codes.
    tally.diff += unified_diff(diff_path(file), rewrite->bytes(), marked.edits);
  } else if (auto replaced = rewrite->replace(marked.text); !replaced) {
    return leave_all(replaced.error());
  }
  // Counts only the codes the edits add, so codes already present in a marker are not tallied.
  for (const LineEdit& e : marked.edits)
    for (RuleCode c : e.added) ++tally.codes[size_t(c)];
  ++tally.files;
}

// plural(1, "file") gives "1 file"; plural(2, "file") gives "2 files".
std::string plural(size_t n, std::string_view word) {
  return fmt::format("{} {}{}", n, word, n == 1 ? "" : "s");
}

std::string summary(const Tally& tally, bool dry_run) {
  size_t total = 0;
  for (size_t n : tally.codes) total += n;
  // With no code added: "Nothing to mark" when nothing was left either, otherwise a no-marker line
  // worded for the mode.
  if (total == 0)
    return tally.left.empty() ? "Nothing to mark.\n"
                              : (dry_run ? "No marker would be added.\n" : "No marker added.\n");
  std::string per_rule;
  for (RuleCode c : kAllRules) {
    if (tally.codes[size_t(c)] == 0) continue;
    if (!per_rule.empty()) per_rule += ", ";
    // Each rule with a nonzero count appears as its code text and count, comma-separated, in
    // kAllRules order.
    per_rule += fmt::format("{}: {}", rule_code_text(c), tally.codes[size_t(c)]);
  }
  return fmt::format("{} {} to {} ({}).\n", dry_run ? "Would add" : "Added",
                     plural(total, "marker"), plural(tally.files, "file"), per_rule);
}

int fail(const RunError& error) {
  // A broken pipe ends quietly with 0; any other error is printed and gives 2.
  if (error.is_broken_pipe()) return 0;
  (void)write_stderr(fmt::format("error: {}\n", error.text()));
  return 2;
}

}  // namespace

std::expected<MarkArgs, RunError> parse_mark_args(const std::vector<std::string>& args) {
  MarkCommand mark;
  // Every argument is checked for UTF-8 before any option is read, so an invalid byte is reported
  // even alongside --help.
  for (const std::string& arg : args)
    if (!utf8::is_valid(arg))
      return usage(fmt::format("argument is not valid UTF-8: {}", display_bytes(arg)));
  // -V or --version counts only as the first argument and must stand alone.
  if (!args.empty() && (args[0] == "-V" || args[0] == "--version")) {
    if (args.size() > 1)
      return usage(fmt::format("`{}` takes no other arguments; got `{}`", args[0], args[1]));
    return MarkVersion{};
  }
  for (const std::string& arg : args) {
    // --help returns at once, though an error in an earlier argument is returned first.
    if (arg == "-h" || arg == "--help") return MarkHelp{};
    if (arg == "--dry-run") {
      if (mark.dry_run) return usage("`--dry-run` was given more than once");
      mark.dry_run = true;
    } else if (arg.starts_with("-")) {
      return usage(fmt::format("unknown option `{}`", arg));
    } else {
      mark.paths.push_back(arg);
    }
  }
  if (mark.paths.empty()) return usage("brevander-mark needs a path");
  return mark;
}

std::string mark_help_text() {
  return R"(brevander-mark — silence every current brevander finding with opt-out markers.

Usage:
  brevander-mark [--dry-run] <path>...
  brevander-mark --help
  brevander-mark --version

Runs the check that `brevander check <path>...` runs (the same configuration,
selection and rules) and writes the markers that silence every finding it
reports: `# !BVR001` or `# !BVR002` on the line above each block over its word
limit, and `# !BVR003` above every place of a repeated explanation but its
first, which stays measured. A marker already above a block gets the missing
codes added to its list. Afterwards `brevander check` reports nothing, and new
prose is held to the budget from there on.

A file is rewritten whole through a new file renamed over it, keeping its line
endings, mode and owner, and only if it still holds the bytes that were
checked. Places where a marker would not be read or would change what the file
means (after a backslash continuation, inside a string, moving a shebang or an
encoding declaration), files with other hard links, read-only files and files
changed since the check are left as they are and listed on stderr. A file named
through a symbolic link is written through it.

Options:
  --dry-run  Write nothing; print the changes as a unified diff on stdout, for
             `patch -p1` or `git apply`.
  --help     Show this text.
  --version  Print `brevander-mark <version> (<commit date>)`.

Exit status: 0 every finding silenced and nothing skipped, 1 something was
left (listed on stderr), 2 the run could not start.
)";
}

int run_mark(const std::vector<std::string>& args) {
  auto parsed = parse_mark_args(args);
  if (!parsed) return fail(parsed.error());
  if (std::holds_alternative<MarkHelp>(*parsed)) {
    if (auto w = write_stdout(mark_help_text()); !w) return fail(w.error());
    return 0;
  }
  if (std::holds_alternative<MarkVersion>(*parsed)) {
    // The version line of brevander, under this program's name.
    const std::string v = version_text();
    // Everything from the first space of version_text on is kept after the new name.
    if (auto w = write_stdout("brevander-mark" + v.substr(v.find(' ')) + "\n"); !w)
      return fail(w.error());
    return 0;
  }
  const MarkCommand& cmd = std::get<MarkCommand>(*parsed);
  // Its blocks, per-block silence sets and file digests feed mark_file.
  auto result = check(cmd.paths, CheckOptions{.keep_places = true});
  if (!result) return fail(RunError::from(std::move(result.error())));
  std::string warnings;
  for (const std::string& w : result->warnings) warnings += w + "\n";
  // Warnings go to stderr before any marking; a failed write ends with 2 and no message.
  if (!write_stderr(warnings)) return 2;

  Tally tally;
  for (const MeasuredFile& f : result->files) mark_file(*result, f, cmd.dry_run, tally);
  // Sorted as strings, so the leftover lines are grouped by path.
  std::sort(tally.left.begin(), tally.left.end());

  // Only a dry run with edits has a diff; it goes to stdout before the report.
  if (!tally.diff.empty())
    if (auto w = write_stdout(tally.diff); !w) return fail(w.error());
  std::string report = summary(tally, cmd.dry_run);
  for (const std::string& line : tally.left) report += line + "\n";
  if (!write_stderr(report)) return 2;
  // Exit 1 also when the check skipped files, even if every target was marked.
  return tally.left.empty() && result->report.skipped.empty() ? 0 : 1;
}

}  // namespace bv
