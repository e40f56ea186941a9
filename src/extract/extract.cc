#include <fmt/format.h>

#include <algorithm>
#include <exception>
#include <expected>
#include <functional>
#include <new>
#include <optional>
#include <span>
#include <utility>

#include "common/display.h"
#include "common/executor.h"
#include "common/thread.h"
#include "common/utf8.h"
#include "extract/block.h"
#include "extract/comment_blocks.h"
#include "extract/line_index.h"
#include "extract/markers.h"
#include "extract/prose.h"
#include "extract/source.h"
#include "extract/text.h"
#include "python/parse.h"

namespace bv {
namespace {

// A block's range with the lines it spans.
struct PlacedRange {
  TextRange range;
  ProseKind kind;
  uint32_t first_line, last_line;
};

// Storage reused from file to file.
struct Scratch {
  std::string text;
  python::Module module;
  std::vector<PlacedRange> placed;
  BlockScratch block;
  LineIndex index;
};

std::expected<void, std::string> measure_text(std::string_view text, const std::string& shown,
                                              const ComparisonWanted& wanted, Scratch& scratch,
                                              ExtractionResult& result, TextArena& kept);

// Measures one file, appending its blocks and warnings, or returns the
// reason it was skipped. `digest`, when given, receives the digest of the
// bytes measured.
std::expected<void, std::string> extract_file(const SelectedFile& file, const std::string& shown,
                                              const ComparisonWanted& wanted, Scratch& scratch,
                                              ExtractionResult& result, TextArena& kept,
                                              Digest* digest) {
  if (auto read = read_source(file, scratch.text); !read) {
    // A walked file that is not what the walk found, a link or a special
    // file, is skipped as the walk would have skipped it.
    using Kind = ReadError::Kind;
    const Kind kind = read.error().kind;
    if (kind == Kind::Symlink || kind == Kind::LinkOnPath ||
        (kind == Kind::NotRegular && file.walked()))
      return std::unexpected(describe_read_error(read.error()));
    return std::unexpected(
        fmt::format("could not read {}: {}", shown, describe_read_error(read.error())));
  }
  const std::string& text = scratch.text;
  if (!utf8::is_valid(text))
    return std::unexpected(
        fmt::format("could not read {}: stream did not contain valid UTF-8", shown));
  if (!is_python_source_path(file.path))
    return std::unexpected(fmt::format("{} is not a source brevander extracts prose from", shown));
  if (digest) *digest = digest_bytes(text);
  return measure_text(text, shown, wanted, scratch, result, kept);
}

// Measures `text`, well-formed UTF-8, as the content of the file shown as
// `shown`, appending its blocks and warnings, or returns why it cannot be.
std::expected<void, std::string> measure_text(std::string_view text, const std::string& shown,
                                              const ComparisonWanted& wanted, Scratch& scratch,
                                              ExtractionResult& result, TextArena& kept) {
  python::Module& module = scratch.module;
  if (auto parsed = python::parse_module(text, module, python::Utf8Text::checked); !parsed)
    return std::unexpected(fmt::format("could not parse Python source: {} at byte range {}..{}",
                                       parsed.error().message(), parsed.error().range.start,
                                       parsed.error().range.end));

  scratch.index.assign(text);
  const LineIndex& index = scratch.index;
  // The blocks go in order of their lines, a docstring before a comment on
  // the same lines; their ranges are put in that order, not the blocks, so
  // that no block is moved.
  std::vector<PlacedRange>& placed = scratch.placed;
  placed.clear();
  auto place = [&](TextRange r, ProseKind kind) {
    placed.push_back({r, kind, index.line_of(r.start), index.line_of(r.end)});
  };
  for (TextRange r : module.docstrings) place(r, ProseKind::docstring);
  for (TextRange r : find_comment_blocks(text, module.comments, index))
    place(r, ProseKind::comment);
  // The comments have served. The storage of very many is given back now,
  // before the blocks are measured, rather than kept for the next file.
  if (module.comments.capacity_bytes() > kReusedScratchText)
    module.comments = python::CommentList{};
  if (placed.empty()) return {};

  std::stable_sort(placed.begin(), placed.end(), [](const PlacedRange& a, const PlacedRange& b) {
    if (a.first_line != b.first_line) return a.first_line < b.first_line;
    if (a.last_line != b.last_line) return a.last_line < b.last_line;
    return a.kind < b.kind;
  });
  // The blocks are placed and their markers attached first, so that whether
  // a block needs its comparison words can be asked about the whole block.
  const size_t first = result.blocks.size();
  const std::string_view kept_path = kept.append(shown);
  for (const PlacedRange& p : placed) {
    ProseBlock& block = result.blocks.emplace_back();
    block.path = kept_path;
    block.kind = p.kind;
    block.first_line = p.first_line;
    block.last_line = p.last_line;
  }
  const std::span<ProseBlock> blocks = std::span<ProseBlock>(result.blocks).subspan(first);
  std::vector<std::string> warnings = attach_markers(blocks, SourceLines(text, index), shown);
  for (size_t k = 0; k < blocks.size(); ++k)
    measure_block(blocks[k], text, placed[k].range, wanted, kept, scratch.block);

  result.warnings.insert(result.warnings.end(), std::make_move_iterator(warnings.begin()),
                         std::make_move_iterator(warnings.end()));
  return {};
}

// Measures `paths` in order into `result`, with `scratch`; the blocks'
// texts go to `kept`.
void extract_batch(std::span<const SelectedFile> paths, const ComparisonWanted& wanted,
                   KeepFiles keep, Scratch& scratch, ExtractionResult& result, TextArena& kept) {
  for (const SelectedFile& path : paths) {
    std::string shown = display_bytes(path.path);
    const size_t blocks = result.blocks.size();
    const size_t warnings = result.warnings.size();
    std::expected<void, std::string> done;
    Digest digest;
    try {
      done = extract_file(path, shown, wanted, scratch, result, kept,
                          keep == KeepFiles::yes ? &digest : nullptr);
      if (done && keep == KeepFiles::yes && result.blocks.size() > blocks)
        result.files.push_back({path, blocks, result.blocks.size(), digest});
    } catch (const std::bad_alloc&) {
      // Give back what the file took, its blocks and warnings and the
      // storage it grew, so that the run can go on to its report.
      result.blocks.erase(result.blocks.begin() + std::ptrdiff_t(blocks), result.blocks.end());
      result.warnings.erase(result.warnings.begin() + std::ptrdiff_t(warnings),
                            result.warnings.end());
      if (!result.files.empty() && result.files.back().end_block > blocks) result.files.pop_back();
      scratch = Scratch{};
      done = std::unexpected(fmt::format("could not measure {}: out of memory", shown));
    }
    if (!done) result.skipped.push_back({std::move(shown), std::move(done.error())});
  }
}

// Where a batch's blocks, skipped files and warnings lie in the result of
// the thread that measured it.
struct Share {
  size_t thread = 0;
  size_t blocks[2] = {}, skipped[2] = {}, warnings[2] = {}, files[2] = {};  // [begin, end)
};

// Appends one batch's share of `part` to `whole`.
void append(ExtractionResult& whole, ExtractionResult& part, const Share& share) {
  auto move_range = [](auto& to, auto& from, const size_t(&range)[2]) {
    to.insert(to.end(), std::make_move_iterator(from.begin() + std::ptrdiff_t(range[0])),
              std::make_move_iterator(from.begin() + std::ptrdiff_t(range[1])));
  };
  move_range(whole.blocks, part.blocks, share.blocks);
  move_range(whole.skipped, part.skipped, share.skipped);
  move_range(whole.warnings, part.warnings, share.warnings);
  // A file's blocks move from where they were in `part` to the end of
  // `whole`: its block range moves with them.
  const size_t moved_to = whole.blocks.size() - (share.blocks[1] - share.blocks[0]);
  for (size_t i = share.files[0]; i < share.files[1]; ++i) {
    MeasuredFile& f = part.files[i];
    f.first_block = f.first_block - share.blocks[0] + moved_to;
    f.end_block = f.end_block - share.blocks[0] + moved_to;
    whole.files.push_back(std::move(f));
  }
}

// Files are handed out in batches of this many: enough to keep the
// hand-out off the profile, few enough that the threads finish together.
constexpr size_t kBatchFiles = 32;
// Batches found and not yet taken, per thread that measures: enough to keep
// the threads busy when the walk stalls for a moment, and a bound on what a
// walk that is faster than measuring holds.
constexpr size_t kQueuedBatchesPerThread = 8;

// Files are parsed on the executor's threads, whose stack is of a fixed
// size whatever the process's stack limit; when it has none, the calling
// thread parses instead only if it has this much stack left. The parser
// bounds its recursion (200 nested brackets, 1000 nested expressions, 100
// levels of indentation); its deepest inputs take about 0.5 MiB of stack in
// an optimised build and 1.5 MiB with the address sanitizer.
constexpr size_t kParseStackNeeded = size_t(4) << 20;

// Skips every file of `paths`, for want of a thread to parse them on.
void refuse_batch(std::span<const SelectedFile> paths, ExtractionResult& result) {
  for (const SelectedFile& path : paths) {
    std::string shown = display_bytes(path.path);
    std::string reason = fmt::format(
        "could not measure {}: no thread with the stack parsing needs could be started", shown);
    result.skipped.push_back({std::move(shown), std::move(reason)});
  }
}

// Paths [index * kBatchFiles, (index + 1) * kBatchFiles) of a run.
struct Batch {
  size_t index = 0;
  std::vector<SelectedFile> files;
};

// What one thread measuring batches keeps: storage reused from batch to
// batch, the texts of its blocks, and one result for all the batches it
// measured, with where each batch lies in it.
struct Measurer {
  Scratch scratch;
  TextArena kept;
  ExtractionResult own;                          // every batch it measured, in turn
  std::vector<std::pair<size_t, Share>> shares;  // each batch's index and share of `own`
  std::optional<bool> can_parse;                 // whether its thread has the stack
};

}  // namespace

ExtractionResult extract_prose(const std::vector<SelectedFile>& paths,
                               const ComparisonWanted& wanted) {
  if (paths.empty()) return {};
  return extract_prose_as_found(
      [&](const PathSink& found) {
        for (const SelectedFile& path : paths) found(path);
      },
      wanted);
}

ExtractionResult extract_prose_as_found(const std::function<void(const PathSink&)>& produce,
                                        const ComparisonWanted& wanted, KeepFiles keep) {
  // Each thread appends the batches it measures to a result of its own and
  // notes each batch's share of it; the shares are joined in path order at
  // the end, so the outcome does not depend on which thread measured what.
  // Texts go to one arena per thread, which the result takes over, so that
  // no batch holds a chunk of its own.
  Executor& executor = Executor::current();
  std::vector<Measurer> measurers(executor.consumer_slots());
  executor.pipeline<Batch>(
      kQueuedBatchesPerThread * measurers.size(),
      [&](auto&& push) {
        Batch filling;
        bool open = true;  // until a measuring thread fails
        auto hand_over = [&] {
          const size_t next = filling.index + 1;
          open = push(std::move(filling));
          filling = Batch{next, {}};
        };
        const PathSink found = [&](const SelectedFile& path) {
          if (!open) return;
          if (filling.files.empty()) filling.files.reserve(kBatchFiles);
          filling.files.push_back(path);
          if (filling.files.size() == kBatchFiles) hand_over();
        };
        // The paths handed over before `produce` fails are measured too.
        try {
          produce(found);
        } catch (...) {
          if (open && !filling.files.empty()) hand_over();
          throw;
        }
        if (open && !filling.files.empty()) hand_over();
      },
      [&](unsigned slot, Batch batch) {
        Measurer& m = measurers[slot];
        ExtractionResult& part = m.own;
        Share& share = m.shares
                           .emplace_back(batch.index, Share{slot,
                                                            {part.blocks.size()},
                                                            {part.skipped.size()},
                                                            {part.warnings.size()},
                                                            {part.files.size()}})
                           .second;
        if (!m.can_parse) m.can_parse = Executor::on_worker() || stack_left() >= kParseStackNeeded;
        if (*m.can_parse)
          extract_batch(batch.files, wanted, keep, m.scratch, part, m.kept);
        else
          refuse_batch(batch.files, part);
        share.blocks[1] = part.blocks.size();
        share.skipped[1] = part.skipped.size();
        share.warnings[1] = part.warnings.size();
        share.files[1] = part.files.size();
      });

  std::vector<const Share*> shares;  // by batch index
  for (const Measurer& m : measurers) {
    for (const auto& [index, share] : m.shares) {
      if (shares.size() <= index) shares.resize(index + 1, nullptr);
      shares[index] = &share;
    }
  }
  ExtractionResult result;
  for (Measurer& m : measurers) result.text.absorb(std::move(m.kept));
  size_t blocks = 0;
  for (const Measurer& m : measurers) blocks += m.own.blocks.size();
  result.blocks.reserve(blocks);
  for (const Share* share : shares) append(result, measurers[share->thread].own, *share);
  return result;
}

std::expected<ExtractionResult, std::string> extract_text(std::string_view text,
                                                          std::string_view path) {
  if (!utf8::is_valid(text)) return std::unexpected("stream did not contain valid UTF-8");
  if (text.size() >= kMaxSourceBytes) return std::unexpected("the text is too large");
  Scratch scratch;
  ExtractionResult result;
  const std::string shown(path);
  auto done = measure_text(
      text, shown, [](const ProseBlock&) { return true; }, scratch, result, result.text);
  if (!done) return std::unexpected(std::move(done.error()));
  return result;
}

}  // namespace bv
