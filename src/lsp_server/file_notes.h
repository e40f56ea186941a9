// What a file's own text tells beside the findings of the rules: the
// pieces of its opt-out markers that name no rule code, and the syntax
// error that keeps it from being measured. Each is about that file alone,
// and shown as a diagnostic in it.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "check/check.h"
#include "lsp/positions.h"

namespace bv::lsp {

struct FileNote {
  // A marker note: the marker's 1-based line; its range is the line's.
  uint32_t line = 0;
  // A syntax error: where it is in the text that failed, in the encoding
  // the notes were made for.
  std::optional<Range> range;
  std::string message;

  bool is_error() const { return range.has_value(); }
};

// The notes of one file, each kind in order.
struct FileNotes {
  std::vector<FileNote> markers;
  std::optional<FileNote> syntax;

  bool empty() const { return markers.empty() && !syntax; }
  // A text that changes when the notes change, to tell whether to publish.
  std::string key() const;
};

// One note per marker piece that is not a rule code, at the blocks of one
// file that `brevander check` warns about, worded as it words them without
// the place before: "`X` in an opt-out marker is not a rule code; ...".
std::vector<FileNote> marker_notes(std::span<const ProseBlock> blocks, const ToolConfig& config);

// The syntax error of a text that does not parse (ill-formed UTF-8 is one),
// with the message a skipped file's reason gives; nothing for a text that
// parses.
std::optional<FileNote> syntax_note(std::string_view text, PositionEncoding encoding);

// Whether a reason a check skipped a file for is that it does not parse.
bool skipped_for_syntax(std::string_view reason);

}  // namespace bv::lsp
