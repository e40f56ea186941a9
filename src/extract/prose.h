// Prose blocks: the comment blocks and docstrings of the measured files.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "common/types.h"
#include "extract/text_arena.h"

namespace bv {

// The `# !BVR...` marker on the line directly above a block.
struct OptOutMarker {
  std::vector<RuleCode> codes;             // in the order written
  std::vector<std::string> unrecognised;   // pieces that are not rule codes
  bool all = false;                        // `BVR*`
  bool names(RuleCode code) const;         // all, or code listed
  bool empty() const { return codes.empty() && unrecognised.empty() && !all; }
};

// One comment block or docstring. It holds no text of its own: its path and
// comparison words are views into storage the run keeps (an
// ExtractionResult's `text`), so a block is a few words of memory however
// long its prose.
struct ProseBlock {
  std::string_view path;  // as displayed
  // The words compared for duplicates, joined by single spaces; empty unless
  // extraction was asked for them (see extract_prose).
  std::string_view comparison_words;
  uint32_t first_line = 0;
  uint32_t last_line = 0;
  ProseKind kind = ProseKind::comment;
  OptOutMarker marker;
  // Number of normalised words (the text's words without operators).
  uint64_t word_count() const { return word_count_; }
  void set_word_count(uint64_t words) { word_count_ = words; }

 private:
  uint64_t word_count_ = 0;
};

// Whether a block needs its comparison words: asked once per block, once its
// lines, kind, marker and word count are set.
using ComparisonWanted = std::function<bool(const ProseBlock&)>;

struct ExtractionResult {
  std::vector<ProseBlock> blocks;
  std::vector<SkippedFile> skipped;
  std::vector<std::string> warnings;  // complete lines, without line break
  TextArena text;                     // the blocks' paths and comparison words
};

// Reads, parses and extracts every file (raw byte paths), in order. A file
// that cannot be measured, out of memory included, is skipped with its
// reason, and the files after it are still measured. Only blocks that
// `wanted` accepts get their comparison words; by default every block does.
ExtractionResult extract_prose(
    const std::vector<std::string>& paths,
    const ComparisonWanted& wanted = [](const ProseBlock&) { return true; });

}  // namespace bv
