// One workspace folder as the language server sees it: the blocks of every
// file the folder's check measured, some of them measured again from an
// editor's unsaved text, and the findings of the rules over all of them.
//
// The folder is checked once in full; after that, measuring a file again
// costs about what that file and the blocks it may repeat cost, not the
// whole folder. The volume findings (BVR001, BVR002) of a file depend on
// its blocks alone. The BVR003 clusters are the connected components of the
// similarity graph, and an edge between two unedited files never changes:
// when a file's blocks O are replaced by N, the blocks C of other files
// that may be similar to a block of N are found through an index of
// shingles, and S = N, C and every block of an old cluster holding a block
// of O or C is closed (no edge leaves it). The duplicate rule runs over S
// alone, and its clusters replace the old clusters that met S; the others
// stay. The result is the same as running the rules over every block.
//
// A Folder is changed by one thread (the server's worker); what it hands
// out is a Snapshot, immutable and shared, which the request handlers read
// on their own thread while the worker goes on. Files are shared between
// snapshots, so making one costs a pointer per file.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "check/check.h"
#include "common/hash_seed.h"
#include "lsp_server/shingle_index.h"
#include "rules/duplicate/vocabulary.h"

namespace bv::lsp {

// The blocks of one file as measured, and the storage their views point
// into.
struct FileBlocks {
  std::string path;                     // as displayed (absolute)
  std::shared_ptr<const void> storage;  // keeps the blocks, their paths and words alive
  std::span<const ProseBlock> blocks;
  // The text measured when it came from the editor, and its version; null
  // when from disk.
  std::shared_ptr<const std::string> text;
  std::optional<int64_t> version;
};

// What a snapshot holds of one file: its blocks, and the BVR003 finding and
// place at each block that a cluster holds.
struct FileView {
  struct InCluster {
    std::shared_ptr<const Finding> finding;  // null when the block is in none
    uint32_t place = 0;                      // the block's index among its places
  };
  std::shared_ptr<const FileBlocks> measured;
  std::vector<InCluster> clusters;  // per block; empty when no block is in a cluster

  // The BVR003 finding whose places include block `index`, or null.
  const Finding* cluster_of(size_t index) const {
    return index < clusters.size() ? clusters[index].finding.get() : nullptr;
  }
};

// The findings of one file, in reporting order.
struct FileFindings {
  struct Entry {
    const Finding* finding;
    uint32_t place;  // which of a cluster's places is in the file; 0 for the others
  };
  std::vector<Finding> volume;  // the file's BVR001 and BVR002 findings
  std::vector<Entry> entries;   // into `volume` and the file's clusters
};

using PathIndex = std::unordered_map<std::string, uint32_t, TextHash, std::equal_to<>>;

// The findings over every block of a folder at one moment.
struct Snapshot {
  std::string root;
  ToolConfig config;
  std::vector<std::shared_ptr<const FileView>> files;  // in the check's file order
  std::shared_ptr<const PathIndex> by_path;            // index into `files`

  const FileView* view(std::string_view path) const;
  // The blocks of a file, or null.
  const FileBlocks* file(std::string_view path) const;
  // The index among the file's blocks of the one that holds 1-based `line`.
  static std::optional<size_t> block_at(const FileView& file, uint32_t line);
  // The codes a marker at the file's block `index` must name for the
  // findings there to go (as the check's `silence`).
  CodeSet silence(const FileView& file, size_t index) const;
  // The file and the index among its blocks of the block a place names.
  std::optional<std::pair<const FileView*, size_t>> block_of(const Location& at) const;
  // The file's diagnostics: its volume findings and each place of a
  // cluster in it, in the check's reporting order.
  FileFindings findings_in(const FileView& file) const;
};

// Whether `path` lies at or below the folder `root` (both absolute, no
// trailing slash but for "/").
bool path_in_folder(std::string_view path, std::string_view root);

class Folder {
 public:
  // Runs the check of `root` as `brevander check ROOT` would.
  static std::expected<Folder, CheckError> load(std::string root);

  const std::string& root() const { return root_; }
  // The files the folder's check skipped, with their reasons.
  const std::vector<SkippedFile>& skipped() const { return skipped_; }
  size_t file_count() const { return files_.size(); }

  // Measures the file again from `text` (the editor's, of `version`), or
  // from disk when there is none. A text that cannot be measured (it does
  // not parse while being typed) keeps the blocks measured before; a file
  // on disk that cannot be measured, or is gone, has none. A path not
  // selected by the folder's check is measured only if it names a Python
  // source. Returns the files whose findings may have changed, this one
  // first; none when nothing was measured.
  std::vector<uint32_t> measure(const std::string& path, const std::string* text,
                                std::optional<int64_t> version = std::nullopt);

  // The findings over the current blocks.
  std::shared_ptr<const Snapshot> snapshot() const;

 private:
  // A cluster of the folder's blocks and its finding.
  struct Cluster {
    std::vector<BlockId> members;  // in block order, as the finding's places
    std::shared_ptr<const Finding> finding;
  };
  // Where a block is in the clusters: 1 + its cluster's slot (0 for none),
  // and its place.
  struct Slot {
    uint32_t cluster = 0;
    uint32_t place = 0;
  };

  const ProseBlock& block(BlockId id) const { return files_[id.file]->measured->blocks[id.block]; }
  // The shingles of the file's blocks that the duplicate rule compares,
  // per block (empty for the rest); adds the index entries of their
  // prefixes to `entries` and sets `sizes` to the sets' sizes per block
  // (empty when there are none).
  std::vector<std::vector<uint64_t>> shingles_of(uint32_t file, const FileBlocks& blocks,
                                                 std::vector<ShingleIndex::Entry>& entries,
                                                 std::vector<uint32_t>& sizes) const;
  // Adds a cluster found over `addresses` (ascending), whose ids are `ids`.
  uint32_t add_cluster(const DuplicateCluster& found, std::span<const BlockId> ids,
                       std::span<const ProseBlock* const> addresses);
  void drop_cluster(uint32_t slot);
  // Replaces a file's blocks and updates the clusters: the files touched.
  std::vector<uint32_t> replace(uint32_t file, std::shared_ptr<const FileBlocks> measured);
  void refresh_view(uint32_t file, std::shared_ptr<const FileBlocks> measured);

  std::string root_;
  ToolConfig config_;
  bool duplicates_ = true;  // BVR003 is not ignored
  uint64_t seed_ = 0;
  std::vector<std::shared_ptr<const FileView>> files_;
  std::shared_ptr<const PathIndex> by_path_;
  std::vector<std::vector<Slot>> slots_;  // per file, per block; empty when none is clustered
  std::vector<Cluster> clusters_;
  std::vector<uint32_t> free_clusters_;
  ShingleIndex index_;
  std::vector<std::vector<uint32_t>> sizes_;  // per file, per block: its shingles, for `index_`
  // The shingles of the blocks of other files the last edit compared with
  // its own, by file << 32 | block.
  std::unordered_map<uint64_t, std::vector<uint64_t>> verified_;
  std::vector<std::string> excluded_;  // what the check's exclude globs left out
  std::vector<SkippedFile> skipped_;
};

}  // namespace bv::lsp
