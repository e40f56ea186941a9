// One workspace folder as the language server sees it: the blocks of every
// file the folder's check measured, some of them measured again from an
// editor's unsaved text, and the findings of the rules over all of them.
//
// A Folder is changed by one thread (the server's worker); what it hands
// out is a Snapshot, immutable and shared, which the request handlers read
// on their own thread while the worker goes on.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "check/check.h"

namespace bv::lsp {

// The blocks of one file and the storage their views point into.
struct FileBlocks {
  std::string path;                     // as displayed (absolute)
  std::shared_ptr<const void> storage;  // keeps the blocks' paths and words alive
  std::vector<ProseBlock> blocks;
  // The text measured when it came from the editor; null when from disk.
  std::shared_ptr<const std::string> text;
};

// The findings over every block of a folder at one moment.
struct Snapshot {
  std::string root;
  ToolConfig config;
  std::vector<std::shared_ptr<const FileBlocks>> files;  // in the check's file order
  std::unordered_map<std::string, size_t> by_path;       // index into `files`
  std::vector<ProseBlock> blocks;                        // every file's, in file order
  std::vector<size_t> first_block;                       // per file: its first in `blocks`
  std::vector<Finding> findings;                         // reporting order
  std::vector<CodeSet> silence;                          // per block of `blocks`
  std::vector<uint32_t> cluster;  // per block: 1 + the index of its BVR003 finding, or 0

  const FileBlocks* file(std::string_view path) const;
  // The index in `blocks` of a file's block that holds 1-based `line`.
  std::optional<size_t> block_at(std::string_view path, uint32_t line) const;
  // The BVR003 finding whose places include block `index`, or null.
  const Finding* cluster_of(size_t index) const;
  // The index in `blocks` of the block a finding's place names.
  std::optional<size_t> block_of(const Location& at) const;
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

  // Measures the file again from `text`, or from disk when there is none.
  // A text that cannot be measured (it does not parse while being typed)
  // keeps the blocks measured before; a file on disk that cannot be
  // measured, or is gone, has none. A path not selected by the folder's
  // check is measured only if it names a Python source.
  void measure(const std::string& path, const std::string* text);

  // The findings over the current blocks.
  std::shared_ptr<const Snapshot> snapshot() const;

 private:
  std::string root_;
  ToolConfig config_;
  std::vector<std::shared_ptr<const FileBlocks>> files_;
  std::unordered_map<std::string, size_t> by_path_;
  std::vector<std::string> excluded_;  // what the check's exclude globs left out
  std::vector<SkippedFile> skipped_;
};

}  // namespace bv::lsp
