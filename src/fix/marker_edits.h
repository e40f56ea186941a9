// Placing opt-out markers: given a source text and the codes some of its
// blocks must be silenced for, the line edits that put each code into the
// marker on the line directly above its block, or why a marker cannot stand
// there. Used for a whole file at once (brevander-mark) or for one block and
// one code (an editor's quick fix).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/types.h"

namespace bv {

// A block to silence: its first line, numbered as extraction numbers lines
// (a line ends at `\n`, `\r\n` or a lone `\r`), and the codes its marker
// must name.
struct MarkTarget {
  uint32_t first_line = 0;
  std::vector<RuleCode> codes;
};

// One edit of a text, in the text's own lines: a new line inserted before
// line `line`, or the content of line `line` (without its break) replaced.
struct LineEdit {
  enum class Kind : uint8_t { insert, replace };
  Kind kind = Kind::insert;
  uint32_t line = 0;
  uint32_t offset = 0;          // byte where the edit applies: the inserted line's start, or the
                                // replaced content's start
  uint32_t length = 0;          // bytes replaced (0 for an insert)
  std::string text;             // the inserted line with its break, or the new content
  std::vector<RuleCode> added;  // the codes this edit adds, in rule order
};

// Where one target's marker goes, or why it cannot be placed.
struct Placement {
  MarkTarget target;
  std::optional<LineEdit> edit;  // none when the marker names every code already or cannot
                                 // be placed
  std::string unplaceable;       // why, when it cannot be placed; else empty
};

// The edits of a whole text: one placement per target, in the order of the
// targets' first lines. `text` must be a source that parses; `targets` may
// come in any order and repeat a line (their codes are joined).
std::vector<Placement> place_markers(std::string_view text, std::span<const MarkTarget> targets);

// `text` with `edits` (from place_markers over this text, in any order)
// applied.
std::string apply_edits(std::string_view text, std::span<const LineEdit> edits);

// Checks an edited text against the text it was made from: it parses, its
// tokens other than comments are the same, its blocks are the same (kind,
// word count, comparison words, marker) on lines moved down by the lines
// inserted above them, but for the targets, whose markers now name their
// codes. Nothing when it holds, else why not.
std::optional<std::string> verify_edits(std::string_view before, std::string_view after,
                                        std::span<const LineEdit> edits,
                                        std::span<const MarkTarget> targets);

// The marking of one text: either every target placed, the edits applied
// and the result verified (`text` is the new text, `edits` what changed,
// empty when nothing had to), or nothing written, with the placements
// naming why (each unplaceable one its own reason, every other one the
// reason the text was left).
struct MarkedText {
  bool ok = false;
  std::string text;
  std::vector<LineEdit> edits;
  std::vector<Placement> placements;
};
MarkedText mark_text(std::string_view text, std::span<const MarkTarget> targets);

// Reasons a marker is not placed.
inline constexpr const char* kAfterContinuation =
    "the line above ends in a backslash continuation, which a marker line would break";
inline constexpr const char* kInsideString =
    "the block's line begins inside a string, which a marker line would change";
inline constexpr const char* kMovesEncoding =
    "a marker line here would move the encoding declaration off lines 1-2";
inline constexpr const char* kMovesShebang = "a marker line here would move the shebang off line 1";
inline constexpr const char* kNotRead = "the marker would not be read there";
inline constexpr const char* kOtherPlace =
    "not marked: another place in this file cannot be marked, so the file is left as it is";

}  // namespace bv
