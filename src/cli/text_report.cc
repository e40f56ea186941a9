/*
 * Writes the text report: one line per finding with control characters escaped, then a summary
 * counting findings per rule and naming skipped files. Output gathers in a buffer handed to the
 * sink whenever it reaches 256 KiB and once at the end; render_text_report is the same writer with
 * a sink that collects it all.
 */
#include "cli/text_report.h"

#include <unistd.h>
#include <cstdlib>

#include <fmt/format.h>

#include "common/display.h"

namespace bv {

bool write_text_report(const std::vector<Finding>& findings, size_t skipped,
                       const std::function<bool(std::string_view)>& sink) {
  constexpr size_t kPiece = size_t(256) << 10;
  std::string out, message;
  for (const Finding& f : findings) {
    message.clear();
    append_message(message, f);
    // A path may hold control characters; they are shown, never sent.
    out += escape_controls(message);
    out += '\n';
    // A piece may run past the threshold by the last line added; a sink that returns false stops
    // the report before the summary.
    if (out.size() >= kPiece) {
      if (!sink(out)) return false;
      out.clear();
    }
  }
  const char* plural = skipped == 1 ? "" : "s";
  if (!findings.empty()) {
    // Indexed by the rule code's value, so it has room for values 0 to 2; the summary follows
    // kAllRules order and leaves out rules with no findings.
    size_t per_rule[3] = {0, 0, 0};
    for (const Finding& f : findings) ++per_rule[static_cast<int>(f.code)];
    out += fmt::format("Found {} findings (", findings.size());
    const char* sep = "";
    for (RuleCode code : kAllRules) {
      size_t n = per_rule[static_cast<int>(code)];
      if (n == 0) continue;
      out += fmt::format("{}{}: {}", sep, rule_code_text(code), n);
      sep = ", ";
    }
    if (skipped > 0)
      out += fmt::format("); check incomplete: {} file{} skipped.\n", skipped, plural);
    else
      out += ").\n";
  } else if (skipped > 0) {
    out += fmt::format("No findings; check incomplete: {} file{} skipped.\n", skipped, plural);
  }
  // With no findings and nothing skipped, out stays empty and the sink is never called.
  return out.empty() || sink(out);
}

std::string render_text_report(const std::vector<Finding>& findings, size_t skipped) {
  std::string out;
  write_text_report(findings, skipped, [&](std::string_view piece) {
    out += piece;
    return true;
  });
  return out;
}

std::string all_clear_line(bool color) {
  return color ? "\x1b[32mAll checks passed!\x1b[0m\n" : "All checks passed!\n";
}

bool stdout_wants_color() {
  if (!::isatty(STDOUT_FILENO)) return false;
  // NOLINTNEXTLINE(concurrency-mt-unsafe): nothing in the program sets the environment.
  const char* no_color = std::getenv("NO_COLOR");
  return no_color == nullptr || *no_color == '\0';
}

}  // namespace bv
