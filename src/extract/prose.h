// Prose blocks: the comment blocks and docstrings of the measured files.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/types.h"

namespace bv {

// The `# !BVR...` marker on the line directly above a block.
struct OptOutMarker {
  std::vector<RuleCode> codes;             // in the order written
  std::vector<std::string> unrecognised;   // pieces that are not rule codes
  bool all = false;                        // `BVR*`
  bool names(RuleCode code) const;         // all, or code listed
  bool empty() const { return codes.empty() && unrecognised.empty() && !all; }
};

struct ProseBlock {
  std::string path;  // as displayed
  ProseKind kind = ProseKind::comment;
  std::string text;
  uint32_t first_line = 0;
  uint32_t last_line = 0;
  std::string normalised_words;  // words joined by single spaces
  std::string comparison_words;
  OptOutMarker marker;
  // Number of normalised words, counted on the first call: set
  // normalised_words before asking.
  uint64_t word_count() const;
  // Records the number of normalised words, for a producer that knows it.
  void set_word_count(uint64_t words) { word_count_ = words; }

 private:
  static constexpr uint64_t kNotCounted = ~uint64_t(0);
  mutable uint64_t word_count_ = kNotCounted;
};

struct ExtractionResult {
  std::vector<ProseBlock> blocks;
  std::vector<SkippedFile> skipped;
  std::vector<std::string> warnings;  // complete lines, without line break
};

// Reads, parses and extracts every file (raw byte paths), in order. A file
// that cannot be measured, out of memory included, is skipped with its
// reason, and the files after it are still measured. The files are shared
// out among `threads` threads (0: one per processor); the result is the
// same, in the same order, whatever their number.
ExtractionResult extract_prose(const std::vector<std::string>& paths, unsigned threads = 0);

}  // namespace bv
