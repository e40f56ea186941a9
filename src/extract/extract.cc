#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <exception>
#include <expected>
#include <functional>
#include <mutex>
#include <new>
#include <span>

#include "common/display.h"
#include "common/huge_pages.h"
#include "common/processors.h"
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

// Measures one file, appending its blocks and warnings, or returns the
// reason it was skipped.
std::expected<void, std::string> extract_file(const SelectedFile& file,
                                              const std::string& shown,
                                              const ComparisonWanted& wanted, Scratch& scratch,
                                              ExtractionResult& result, TextArena& kept) {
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
  python::Module& module = scratch.module;
  if (!utf8::is_valid(text))
    return std::unexpected(
        fmt::format("could not read {}: stream did not contain valid UTF-8", shown));
  if (!is_python_source_path(file.path))
    return std::unexpected(
        fmt::format("{} is not a source brevander extracts prose from", shown));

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
  for (TextRange r : find_comment_blocks(text, module.comments, index)) place(r, ProseKind::comment);
  // The comments have served. The storage of very many is given back now,
  // before the blocks are measured, rather than kept for the next file.
  if (module.comments.capacity_bytes() > kReusedScratchText) module.comments = python::CommentList{};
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
                   Scratch& scratch, ExtractionResult& result, TextArena& kept) {
  for (const SelectedFile& path : paths) {
    std::string shown = display_bytes(path.path);
    const size_t blocks = result.blocks.size();
    const size_t warnings = result.warnings.size();
    std::expected<void, std::string> done;
    try {
      done = extract_file(path, shown, wanted, scratch, result, kept);
    } catch (const std::bad_alloc&) {
      // Give back what the file took, its blocks and warnings and the
      // storage it grew, so that the run can go on to its report.
      result.blocks.erase(result.blocks.begin() + std::ptrdiff_t(blocks), result.blocks.end());
      result.warnings.erase(result.warnings.begin() + std::ptrdiff_t(warnings),
                            result.warnings.end());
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
  size_t blocks[2] = {}, skipped[2] = {}, warnings[2] = {};  // [begin, end)
};

// Appends one batch's share of `part` to `whole`.
void append(ExtractionResult& whole, ExtractionResult& part, const Share& share) {
  auto move_range = [](auto& to, auto& from, const size_t (&range)[2]) {
    to.insert(to.end(), std::make_move_iterator(from.begin() + std::ptrdiff_t(range[0])),
              std::make_move_iterator(from.begin() + std::ptrdiff_t(range[1])));
  };
  move_range(whole.blocks, part.blocks, share.blocks);
  move_range(whole.skipped, part.skipped, share.skipped);
  move_range(whole.warnings, part.warnings, share.warnings);
}

// A thread's blocks are grown ahead of each batch to room for at least this
// many more, with huge pages: a run with many blocks writes each of them
// once, and a fault per 4 KiB page then costs more than the writing.
constexpr size_t kBlocksAhead = 4096;

// Files are handed out in batches of this many: enough to keep the
// hand-out off the profile, few enough that the threads finish together.
constexpr size_t kBatchFiles = 32;

// The paths of a run in batches of kBatchFiles, batch b holding paths
// [b * kBatchFiles, (b + 1) * kBatchFiles). The paths may still be coming
// in: `batch` waits for a batch to fill or for the end.
class PathBatches {
 public:
  // Every path known at once.
  explicit PathBatches(const std::vector<SelectedFile>& paths) : fixed_(&paths) {}
  // Paths pushed one by one, from one thread, until `close`.
  PathBatches() = default;

  void push(const SelectedFile& path) {
    const std::lock_guard lock(mutex_);
    if (filling_.empty() || filling_.back().size() == kBatchFiles) {
      filling_.emplace_back().reserve(kBatchFiles);
    }
    filling_.back().push_back(path);
    if (filling_.back().size() == kBatchFiles) ready_.notify_all();
  }
  void close() {
    const std::lock_guard lock(mutex_);
    closed_ = true;
    ready_.notify_all();
  }

  // Batch b, empty past the last one. A full batch is not written again, so
  // it may be read after the lock is let go.
  std::span<const SelectedFile> batch(size_t b) {
    if (fixed_) {
      const size_t begin = std::min(fixed_->size(), b * kBatchFiles);
      return std::span(*fixed_).subspan(begin, std::min(kBatchFiles, fixed_->size() - begin));
    }
    std::unique_lock lock(mutex_);
    ready_.wait(lock, [&] {
      return closed_ || (b < filling_.size() && filling_[b].size() == kBatchFiles);
    });
    if (b >= filling_.size()) return {};
    return filling_[b];
  }

 private:
  const std::vector<SelectedFile>* fixed_ = nullptr;
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::vector<SelectedFile>> filling_;  // stable as more are added
  bool closed_ = false;
};

// Files are parsed only on threads whose stack is this size, whatever the
// process's stack limit. The parser bounds its recursion (200 nested
// brackets, 1000 nested expressions, 100 levels of indentation); its deepest
// inputs take about 0.5 MiB of stack in an optimised build and 1.5 MiB with
// the address sanitizer.
constexpr size_t kParseThreadStack = size_t(8) << 20;
// When no such thread can be started, the calling thread parses instead
// only if it has this much stack left.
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

// Measures every batch on up to `threads` threads started for it: all but
// one while `produce` runs on this one, the last once it has returned.
ExtractionResult extract_batches(PathBatches& paths, const ComparisonWanted& wanted,
                                 unsigned threads, const std::function<void()>& produce) {
  // Each thread appends to a result of its own and notes each batch's share
  // of it; the shares are joined in path order at the end, so the outcome
  // does not depend on which thread measured what. Texts go to one arena
  // per thread, which the result takes over.
  threads = std::max(threads, 1u);
  std::mutex parts_mutex;
  std::deque<Share> shares;  // stable as more are added
  std::vector<ExtractionResult> parts(threads);
  std::vector<TextArena> kept(threads);
  std::atomic<size_t> next{0};
  // What went wrong outside one file's guard (memory running out while a
  // batch is handed out or a skipped file is noted, say), kept for the
  // caller: an exception must not leave a thread's body. The first one
  // stops the others at their next batch.
  std::mutex failure_mutex;
  std::exception_ptr failure;
  std::atomic<bool> failed{false};
  auto work = [&](unsigned t, bool can_parse) {
    try {
      Scratch scratch;
      while (!failed.load(std::memory_order_relaxed)) {
        const size_t b = next.fetch_add(1, std::memory_order_relaxed);
        const std::span<const SelectedFile> batch = paths.batch(b);
        if (batch.empty()) return;
        Share* share;
        {
          const std::lock_guard lock(parts_mutex);
          if (shares.size() <= b) shares.resize(b + 1);
          share = &shares[b];
        }
        ExtractionResult& part = parts[t];
        if (part.blocks.capacity() - part.blocks.size() < kBlocksAhead)
          reserve_huge(part.blocks, std::max(2 * part.blocks.capacity(), kBlocksAhead));
        *share = {t, {part.blocks.size()}, {part.skipped.size()}, {part.warnings.size()}};
        if (can_parse) extract_batch(batch, wanted, scratch, part, kept[t]);
        else refuse_batch(batch, part);
        share->blocks[1] = part.blocks.size();
        share->skipped[1] = part.skipped.size();
        share->warnings[1] = part.warnings.size();
      }
    } catch (...) {
      const std::lock_guard lock(failure_mutex);
      if (!failure) failure = std::current_exception();
      failed = true;
    }
  };
  {
    std::vector<StackThread> helpers;
    // Room for every thread first, so that keeping one that started cannot
    // fail.
    helpers.reserve(threads);
    auto start = [&](unsigned t) {
      try {
        auto started = StackThread::start(kParseThreadStack, [&work, t] { work(t, true); });
        if (started) helpers.push_back(std::move(*started));
        return started.has_value();
      } catch (const std::bad_alloc&) {
        return false;  // no memory for one more thread: those started do it all
      }
    };
    // No more threads to be had: the ones started do it all.
    for (unsigned t = 1; t < threads; ++t)
      if (!start(t)) break;
    produce();
    // This thread's own share goes to one more thread once it is free. With
    // no thread at all, it parses itself if its stack is deep enough.
    if (!start(0) && helpers.empty()) work(0, stack_left() >= kParseStackNeeded);
    for (StackThread& helper : helpers) helper.join();
  }
  if (failure) std::rethrow_exception(failure);
  ExtractionResult result;
  for (TextArena& arena : kept) result.text.absorb(std::move(arena));
  size_t blocks = 0;
  for (const ExtractionResult& part : parts) blocks += part.blocks.size();
  reserve_huge(result.blocks, blocks);
  for (const Share& share : shares) append(result, parts[share.thread], share);
  return result;
}

unsigned thread_count(unsigned asked) { return asked != 0 ? asked : usable_processors(); }

}  // namespace

ExtractionResult extract_prose(const std::vector<SelectedFile>& paths,
                               const ComparisonWanted& wanted, unsigned threads) {
  if (paths.empty()) return {};
  const size_t batches = (paths.size() + kBatchFiles - 1) / kBatchFiles;
  threads = unsigned(std::min<size_t>(thread_count(threads), batches));
  PathBatches batched(paths);
  return extract_batches(batched, wanted, threads, [] {});
}

ExtractionResult extract_prose_as_found(const std::function<void(const PathSink&)>& produce,
                                        const ComparisonWanted& wanted, unsigned threads) {
  PathBatches batched;
  const PathSink push = [&](const SelectedFile& path) { batched.push(path); };
  return extract_batches(batched, wanted, thread_count(threads), [&] {
    // The feed closes however `produce` ends, or waiting threads would wait
    // for ever.
    struct Closer {
      PathBatches& paths;
      ~Closer() { paths.close(); }
    } closer{batched};
    produce(push);
  });
}

}  // namespace bv
