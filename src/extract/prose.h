// Prose blocks: the comment blocks and docstrings of the measured files.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/digest.h"
#include "common/huge_pages.h"
#include "common/selected_file.h"
#include "common/types.h"
#include "extract/text_arena.h"

namespace bv {

// The `# !BVR...` marker on the line directly above a block. Most blocks
// have none: an empty marker is one null pointer, and a marker's lists live
// behind it.
class OptOutMarker {
 public:
  OptOutMarker() = default;
  // `codes` in the order written, `unrecognised` the pieces that are not
  // rule codes, `all` for `BVR*`. Empty when all three are.
  OptOutMarker(std::vector<RuleCode> codes, std::vector<std::string> unrecognised, bool all);
  OptOutMarker(const OptOutMarker& other);
  OptOutMarker& operator=(const OptOutMarker& other);
  OptOutMarker(OptOutMarker&&) noexcept = default;
  OptOutMarker& operator=(OptOutMarker&&) noexcept = default;

  std::span<const RuleCode> codes() const;
  std::span<const std::string> unrecognised() const;
  bool all() const { return lists_ && lists_->all; }
  bool names(RuleCode code) const;  // all, or code listed
  bool empty() const { return !lists_; }

 private:
  struct Lists {
    std::vector<RuleCode> codes;
    std::vector<std::string> unrecognised;
    bool all = false;
  };
  std::unique_ptr<const Lists> lists_;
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
  OptOutMarker marker;
  uint32_t first_line = 0;
  uint32_t last_line = 0;
  ProseKind kind = ProseKind::comment;
  // Number of normalised words (the text's words without operators). A text
  // is under 4 GiB and each word but the last takes a separator after it, so
  // the count fits 32 bits.
  uint64_t word_count() const { return word_count_; }
  void set_word_count(uint64_t words) { word_count_ = static_cast<uint32_t>(words); }

 private:
  uint32_t word_count_ = 0;
};
// Every block of a run is held at once: the fields above are ordered to
// leave no padding between them.
static_assert(sizeof(void*) != 8 || sizeof(ProseBlock) == 56);

// Whether a block needs its comparison words: asked once per block, once its
// lines, kind, marker and word count are set.
using ComparisonWanted = std::function<bool(const ProseBlock&)>;

// A run's blocks, all held at once and written once each.
using ProseBlocks = std::vector<ProseBlock, HugePageAllocator<ProseBlock>>;

// A measured file that yielded blocks, as extraction read it: kept when
// asked for, by a caller that will edit the file and must first know that
// it still holds the bytes measured.
struct MeasuredFile {
  SelectedFile file;
  size_t first_block = 0, end_block = 0;  // its blocks: [first, end) of `blocks`
  Digest digest;                          // of the bytes measured
};

// Whether extraction keeps a MeasuredFile for each file with blocks. Off
// for an ordinary check, which pays nothing for it.
enum class KeepFiles : bool { no, yes };

struct ExtractionResult {
  ProseBlocks blocks;
  std::vector<SkippedFile> skipped;
  std::vector<std::string> warnings;  // complete lines, without line break
  TextArena text;                     // the blocks' paths and comparison words
  std::vector<MeasuredFile> files;    // with KeepFiles::yes, in file order
};

// Reads, parses and extracts every file, in order. A file
// that cannot be measured, out of memory included, is skipped with its
// reason, and the files after it are still measured. Only blocks that
// `wanted` accepts get their comparison words; by default every block does.
// The files are shared out among the current executor's threads (see
// common/executor.h); the result is the same, in the same order, whatever
// their number.
ExtractionResult extract_prose(
    const std::vector<SelectedFile>& paths,
    const ComparisonWanted& wanted = [](const ProseBlock&) { return true; });

// Receives each path found, in order.
using PathSink = std::function<void(const SelectedFile& path)>;

// As extract_prose over the paths `produce` hands to its sink, in the order
// handed, measured while `produce`, which runs on the calling thread, goes on
// finding more; `produce` waits in the sink while the paths found and not yet
// measured are many. If `produce` throws, the exception is passed on once the
// paths it handed over are measured.
ExtractionResult extract_prose_as_found(
    const std::function<void(const PathSink&)>& produce,
    const ComparisonWanted& wanted = [](const ProseBlock&) { return true; },
    KeepFiles keep = KeepFiles::no);

// The blocks and warnings of one source text held in memory, as
// extract_prose measures a file of that content named `path` (as
// displayed), every block with its comparison words; or the reason it
// cannot be measured (not UTF-8, does not parse). For checking an edit
// before it is written.
std::expected<ExtractionResult, std::string> extract_text(std::string_view text,
                                                          std::string_view path);

}  // namespace bv
