/*
 * Produces the fixed texts of the help, rules and version commands. Help is a literal head, the
 * rule table indented by two spaces, then a literal tail; --rules prints the same table without
 * the indent, so both come from the RULES table and cannot drift apart. The version line joins two
 * build-time macros. Only the version text lacks a final newline, which the driver adds.
 */
#include "cli/texts.h"

#include <fmt/format.h>

#include "cli/commit_date.h"
#include "finding/finding.h"

namespace bv {

namespace {

// The head ends with the "Rules:" heading and the tail begins with a newline, so the rule lines
// sit between them. It describes the argument grammar, the JSON document's five fields and the
// version format, so a change to any of those needs this text changed to match.
constexpr const char* kHelpHead = R"(brevander — a prose budget linter for Python.

Usage:
  brevander check <path>... [--format text|json]
  brevander --help
  brevander --version
  brevander --rules

Arguments:
  <path>... One or more Python files, directories, or `.`. Directories are walked;
            `.gitignore` is respected, symlinks are not followed, and hidden entries
            are skipped. They form one combined report and one BVR003 input set.
            There is no `--` end-of-options marker: a path whose name
            begins with `-` is read as an option, so write it as `./-name.py`.

Options:
  --format  `text` (default) writes one line per finding and a final summary to stdout.
            `json` writes a versioned document: {"schema_version", "complete",
            "skipped", "excluded", "findings"}, including on a clean run. All
            five are always present. Giving it twice is an error, not last-wins.
  --help    Show this text.
  --version Print `brevander <version> (<commit date>)`. The date is the date of
            the commit the binary was built from, not the date it was built, so
            two builds of one commit answer identically. A tree with no git
            history OF ITS OWN says `unknown` rather than guessing — a copy
            unpacked inside some other repository borrows no date from it.
  --rules   Print the rule table below and nothing else, for a script. Each of
            these three flags takes no other argument.

Rules:
)";

// The exit-code list matches exit_code and fail in driver.cc: 0 for a clean run, 1 for findings or
// skipped files, 2 when the run stops with an error. A broken pipe on standard output is not
// listed here; the driver exits 0 for it.
constexpr const char* kHelpTail = R"(
  The limits are `comment-max-volume` and `docstring-max-volume`, both in words.
  Volume is measured in WORDS, after normalisation — not lines and not characters.
  The limit is the last size still allowed: a block of exactly the limit is silent.
  Wrapping the same prose does not change BVR001/BVR002 eligibility or its word count.
  Blank lines do not reset BVR001 either: own-line comments separated by nothing that
  carries content — whitespace, or a lone `\` line join with any line ending — are ONE
  comment block. Code, a trailing comment, an excluded machine directive or an opt-out
  marker between them starts a new one.
  Punctuation splits normalised words, including inside `path/to/file.py:42` references.
  BVR003 alone requires at least two physical lines AND eight normalised words.

Opt out of one block, with the marker on the physical line DIRECTLY ABOVE it —
one rule for comments and docstrings alike:

  # !BVR001
  # A comment run that earns its length.

  def settle(batch):
      # !BVR002
      """A docstring that earns its length."""

  # !BVR001,BVR003 several codes, then the reason
  # !BVR*          every rule on this block, and `BVR*` is a literal, not a glob

  A marker silences the whole block it heads, and a comment block extends across
  blank lines, so a marker above a short comment also covers the comment groups
  below it separated from it by nothing that carries content.

  For a docstring that means inside the body, between `def`/`class` and the
  literal — NOT above the `def` line. The space after `#` is required, so a
  shebang is never a marker, and what follows the `!` must START with one of
  OUR codes: `# !HTTP2 is mandatory` is an ordinary comment and silences
  nothing. A code that is not recognised silences nothing and says so, and so
  does a `# !BVR…` that is not one of them.

Opt out of a rule for the whole project, in pyproject.toml:

  [tool.brevander]
  ignore = ["BVR003"]
  exclude = ["tests/fixtures", "vendor"]
  comment-max-volume = 150
  docstring-max-volume = 200

  The nearest pyproject.toml at or above each selected path is found, and every path
  must resolve to the same configuration source. No pyproject.toml means the shared
  default context. At MOST one source is used for the combined run, never a second one
  further down, so configuration is not hierarchical. A rule listed in `ignore` cannot
  be switched back on by a marker.

  `exclude` takes .gitignore-syntax globs, resolved relative to the directory of
  the pyproject.toml they are written in — so one rule means the same thing from
  the project root and from a package inside it. `vendor` matches at any depth;
  `vendor/` and `./vendor` match only the one beside that file; a leading `/` is
  refused, because ruff's reading of it flips with the shape — `/vendor` excludes
  nothing there, `/*.py` excludes everything. Matches are never read, so they
  are neither checked nor able to fail the run; this is how a repository that
  legitimately contains invalid Python (a parser corpus, a fixture tree) can be
  checked at all. It ADDS to .gitignore rather than replacing it, and a path named
  directly on the command line is still checked.

Checking a single file:
  BVR003 compares only the blocks it is handed, so `brevander check one_file.py`
  only finds duplicates inside that file, never across the repository.
  Exit 0 on one file is not a verdict on the tree around it.

Exit codes:
  0   the tree was read whole and there are no findings
  1   findings were reported, OR part of the tree could not be read, or both
  2   the run could not start (bad path, broken configuration)

  A file that cannot be read no longer fails the run: it is named on stderr with
  the reason, the rest of the tree is still checked, and the exit code is 1 even
  when nothing was found — a tree that was not read whole never exits 0. Only
  `--format json` can tell the two apart: it carries `complete` and `skipped`.
)";

// Code, then status, then summary, the first two left-aligned in columns of 8 and 13: a
// six-character code such as BVR001 gets two spaces of padding. fmt pads but never cuts, so a
// longer field pushes the rest along.
std::string rule_line(const RuleInfo& r) {
  return fmt::format("{:<8}{:<13}{}", rule_code_text(r.code), r.status, r.summary);
}

}  // namespace

// One line per RULES entry in table order, with no heading or indent, so a script can read it line
// by line.
std::string rules_text() {
  std::string out;
  for (const RuleInfo& r : RULES) out += rule_line(r) + "\n";
  return out;
}

// Assembled on each call from the two literals and the rule lines, each indented two spaces under
// the heading.
std::string help_text() {
  std::string out = kHelpHead;
  for (const RuleInfo& r : RULES) out += "  " + rule_line(r) + "\n";
  out += kHelpTail;
  return out;
}

// No trailing newline: the driver adds one before writing. Both values are macros that must be
// defined when this file compiles.
std::string version_text() {
  return fmt::format("brevander {} ({})", BREVANDER_VERSION, BREVANDER_COMMIT_DATE);
}

}  // namespace bv
