#include <fmt/format.h>

#include <algorithm>
#include <expected>
#include <new>
#include <span>

#include "common/display.h"
#include "common/utf8.h"
#include "extract/block.h"
#include "extract/comment_blocks.h"
#include "extract/line_index.h"
#include "extract/markers.h"
#include "extract/prose.h"
#include "extract/source.h"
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
};

// Measures one file, appending its blocks and warnings, or returns the
// reason it was skipped.
std::expected<void, std::string> extract_file(const std::string& path,
                                              const std::string& shown,
                                              const ComparisonWanted& wanted, Scratch& scratch,
                                              ExtractionResult& result) {
  if (auto read = read_source(path, scratch.text); !read)
    return std::unexpected(
        fmt::format("could not read {}: {}", shown, describe_read_error(read.error())));
  const std::string& text = scratch.text;
  python::Module& module = scratch.module;
  if (!utf8::is_valid(text))
    return std::unexpected(
        fmt::format("could not read {}: stream did not contain valid UTF-8", shown));
  if (!is_python_source_path(path))
    return std::unexpected(
        fmt::format("{} is not a source brevander extracts prose from", shown));

  if (auto parsed = python::parse_module(text, module, python::Utf8Text::checked); !parsed)
    return std::unexpected(fmt::format("could not parse Python source: {} at byte range {}..{}",
                                       parsed.error().message, parsed.error().range.start,
                                       parsed.error().range.end));

  const LineIndex index(text);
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
  if (placed.empty()) return {};

  std::stable_sort(placed.begin(), placed.end(), [](const PlacedRange& a, const PlacedRange& b) {
    if (a.first_line != b.first_line) return a.first_line < b.first_line;
    if (a.last_line != b.last_line) return a.last_line < b.last_line;
    return a.kind < b.kind;
  });
  // The blocks are placed and their markers attached first, so that whether
  // a block needs its comparison words can be asked about the whole block.
  const size_t first = result.blocks.size();
  const std::string_view kept_path = result.text.append(shown);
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
    measure_block(blocks[k], text, placed[k].range, wanted, result.text, scratch.block);

  result.warnings.insert(result.warnings.end(), std::make_move_iterator(warnings.begin()),
                         std::make_move_iterator(warnings.end()));
  return {};
}

}  // namespace

ExtractionResult extract_prose(const std::vector<std::string>& paths,
                               const ComparisonWanted& wanted) {
  ExtractionResult result;
  Scratch scratch;
  for (const std::string& path : paths) {
    std::string shown = display_bytes(path);
    const size_t blocks = result.blocks.size();
    const size_t warnings = result.warnings.size();
    std::expected<void, std::string> done;
    try {
      done = extract_file(path, shown, wanted, scratch, result);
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
  return result;
}

}  // namespace bv
