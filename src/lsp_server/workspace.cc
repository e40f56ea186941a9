#include "lsp_server/workspace.h"

#include <algorithm>
#include <utility>

#include "common/file.h"
#include "config/config.h"

namespace bv::lsp {
namespace {

// The largest source measured, as for a check.
constexpr uint64_t kMaxSourceBytes = uint64_t(1) << 31;

bool names_python_source(std::string_view path) {
  return path.ends_with(".py") || path.ends_with(".pyi");
}

std::shared_ptr<const FileBlocks> from_text(const std::string& path,
                                            std::shared_ptr<const std::string> text) {
  auto measured = extract_text(*text, path);
  if (!measured) return nullptr;
  auto storage = std::make_shared<ExtractionResult>(std::move(*measured));
  auto file = std::make_shared<FileBlocks>();
  file->path = path;
  file->blocks.assign(storage->blocks.begin(), storage->blocks.end());
  file->storage = std::move(storage);
  file->text = std::move(text);
  return file;
}

}  // namespace

bool path_in_folder(std::string_view path, std::string_view root) {
  if (!path.starts_with(root)) return false;
  if (path.size() == root.size() || root == "/") return true;
  return path[root.size()] == '/';
}

const FileBlocks* Snapshot::file(std::string_view path) const {
  const auto it = by_path.find(std::string(path));
  return it == by_path.end() ? nullptr : files[it->second].get();
}

std::optional<size_t> Snapshot::block_at(std::string_view path, uint32_t line) const {
  const auto it = by_path.find(std::string(path));
  if (it == by_path.end()) return std::nullopt;
  const size_t first = first_block[it->second];
  const size_t end = first + files[it->second]->blocks.size();
  for (size_t i = first; i < end; ++i)
    if (blocks[i].first_line <= line && line <= blocks[i].last_line) return i;
  return std::nullopt;
}

const Finding* Snapshot::cluster_of(size_t index) const {
  return cluster[index] ? &findings[cluster[index] - 1] : nullptr;
}

std::optional<size_t> Snapshot::block_of(const Location& at) const {
  const auto it = by_path.find(std::string(at.path));
  if (it == by_path.end()) return std::nullopt;
  const size_t first = first_block[it->second];
  const size_t end = first + files[it->second]->blocks.size();
  // A file's blocks come in the order of their first lines.
  auto found =
      std::lower_bound(blocks.begin() + ptrdiff_t(first), blocks.begin() + ptrdiff_t(end), at.line,
                       [](const ProseBlock& b, uint32_t line) { return b.first_line < line; });
  for (; found != blocks.begin() + ptrdiff_t(end) && found->first_line == at.line; ++found)
    if (found->kind == at.kind) return size_t(found - blocks.begin());
  return std::nullopt;
}

std::expected<Folder, CheckError> Folder::load(std::string root) {
  while (root.size() > 1 && root.ends_with('/')) root.pop_back();
  auto config = resolve_run_config({root});
  if (!config) return std::unexpected(config.error());
  auto result = check({root}, {.keep_places = true});
  if (!result) return std::unexpected(result.error());
  Folder folder;
  folder.root_ = std::move(root);
  folder.config_ = std::move(*config);
  folder.excluded_ = result->report.excluded;
  folder.skipped_ = result->report.skipped;
  auto storage = std::make_shared<CheckResult>(std::move(*result));
  for (const MeasuredFile& measured : storage->files) {
    auto file = std::make_shared<FileBlocks>();
    file->path = measured.file.path;
    file->blocks.assign(storage->blocks.begin() + ptrdiff_t(measured.first_block),
                        storage->blocks.begin() + ptrdiff_t(measured.end_block));
    file->storage = storage;
    folder.by_path_.emplace(file->path, folder.files_.size());
    folder.files_.push_back(std::move(file));
  }
  return folder;
}

void Folder::measure(const std::string& path, const std::string* text) {
  const auto it = by_path_.find(path);
  if (it == by_path_.end()) {
    // A file the check did not measure: one without blocks then, or one it
    // did not select.
    if (!path_in_folder(path, root_) || !names_python_source(path)) return;
    for (const std::string& excluded : excluded_)
      if (path_in_folder(path, excluded)) return;
  }
  std::shared_ptr<const FileBlocks> file;
  if (text) {
    file = from_text(path, std::make_shared<const std::string>(*text));
    if (!file && it != by_path_.end()) return;  // keep what was measured last
  } else {
    std::string bytes;
    if (read_regular_file(path, kMaxSourceBytes, bytes)) {
      file = from_text(path, std::make_shared<const std::string>(std::move(bytes)));
      if (file) std::const_pointer_cast<FileBlocks>(file)->text = nullptr;
    }
  }
  if (!file) {
    auto empty = std::make_shared<FileBlocks>();
    empty->path = path;
    file = std::move(empty);
  }
  if (it != by_path_.end()) {
    files_[it->second] = std::move(file);
  } else {
    by_path_.emplace(path, files_.size());
    files_.push_back(std::move(file));
  }
}

std::shared_ptr<const Snapshot> Folder::snapshot() const {
  auto out = std::make_shared<Snapshot>();
  out->root = root_;
  out->config = config_;
  out->files = files_;
  out->by_path = by_path_;
  size_t total = 0;
  for (const auto& f : files_) total += f->blocks.size();
  out->blocks.reserve(total);
  for (const auto& f : files_) {
    out->first_block.push_back(out->blocks.size());
    out->blocks.insert(out->blocks.end(), f->blocks.begin(), f->blocks.end());
  }
  out->findings = check_blocks(out->blocks, config_, &out->silence);
  out->cluster.assign(out->blocks.size(), 0);
  for (size_t i = 0; i < out->findings.size(); ++i)
    if (const ClusterDetail* detail = out->findings[i].cluster())
      for (const Location& at : detail->locations)
        if (auto block = out->block_of(at)) out->cluster[*block] = uint32_t(i + 1);
  return out;
}

}  // namespace bv::lsp
