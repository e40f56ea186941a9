// Opt-out markers (`# !BVR001`) and lines that look like failed attempts at
// one.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "extract/line_index.h"
#include "extract/prose.h"

namespace bv {

// The marker a line (or a comment's text) holds, or nothing. A marker is `#`,
// White_Space, `!`, then a comma-separated code list whose first piece is
// `BVR*` or shaped like a code (`bvr` in any case and digits); free text may
// follow the list after White_Space.
std::optional<OptOutMarker> parse_marker(std::string_view line);

// The code list of the marker a line holds (`BVR001,BVR003` in
// `# !BVR001,BVR003 reason`), as a view into `line`; nothing when the line
// holds no marker.
std::optional<std::string_view> marker_code_list(std::string_view line);

// Whether a line that is not a marker looks like an attempt at one.
bool is_near_marker(std::string_view line);

// The lines of a text as numbered for markers: `line(k)` is the text of
// 1-based line k without its break. Uses the same breaks as LineIndex, so a
// block's first line and the line above it are counted alike.
class SourceLines {
 public:
  SourceLines(std::string_view text, const LineIndex& index) : text_(text), index_(index) {}
  uint32_t count() const { return index_.line_count(); }
  std::string_view line(uint32_t k) const;

 private:
  std::string_view text_;
  const LineIndex& index_;
};

// Sets each block's marker from the line directly above it and returns the
// warnings for near-miss markers above or on the first line of each block.
// `path` is the path as displayed.
std::vector<std::string> attach_markers(std::span<ProseBlock> blocks, const SourceLines& lines,
                                        std::string_view path);

}  // namespace bv
