#include "lsp_server/workspace.h"

#include <algorithm>
#include <unordered_set>
#include <utility>

#include "common/file.h"
#include "config/config.h"
#include "rules/duplicate/duplicate.h"
#include "rules/volume/volume.h"

namespace bv::lsp {
namespace {

// The largest source measured, as for a check.
constexpr uint64_t kMaxSourceBytes = uint64_t(1) << 31;

bool names_python_source(std::string_view path) {
  return path.ends_with(".py") || path.ends_with(".pyi");
}

// Whether the duplicate rule is handed the block, and compares it.
bool handed(const ProseBlock& b) { return !b.marker.names(RuleCode::BVR003); }
bool compared(const ProseBlock& b) { return handed(b) && is_duplicate_candidate(b); }

std::shared_ptr<const FileBlocks> from_text(const std::string& path,
                                            std::shared_ptr<const std::string> text) {
  auto measured = extract_text(*text, path);
  if (!measured) return nullptr;
  auto storage = std::make_shared<const ExtractionResult>(std::move(*measured));
  auto file = std::make_shared<FileBlocks>();
  file->path = path;
  file->blocks = std::span<const ProseBlock>(storage->blocks.data(), storage->blocks.size());
  file->storage = std::move(storage);
  file->text = std::move(text);
  return file;
}

bool at_place(const ProseBlock& b, const Location& at) {
  return b.first_line == at.line && b.last_line == at.end_line && b.kind == at.kind;
}

}  // namespace

bool path_in_folder(std::string_view path, std::string_view root) {
  if (!path.starts_with(root)) return false;
  if (path.size() == root.size() || root == "/") return true;
  return path[root.size()] == '/';
}

const FileView* Snapshot::view(std::string_view path) const {
  const auto it = by_path->find(path);
  return it == by_path->end() ? nullptr : files[it->second].get();
}

const FileBlocks* Snapshot::file(std::string_view path) const {
  const FileView* v = view(path);
  return v ? v->measured.get() : nullptr;
}

std::optional<size_t> Snapshot::block_at(const FileView& file, uint32_t line) {
  const auto blocks = file.measured->blocks;
  for (size_t i = 0; i < blocks.size(); ++i)
    if (blocks[i].first_line <= line && line <= blocks[i].last_line) return i;
  return std::nullopt;
}

CodeSet Snapshot::silence(const FileView& file, size_t index) const {
  const ProseBlock& b = file.measured->blocks[index];
  CodeSet out = 0;
  const RuleCode rule = volume_rule(b.kind);
  if (exceeds_volume_limit(b, config) && !b.marker.names(rule)) out |= code_bit(rule);
  // Every place of a cluster but its first.
  if (index < file.clusters.size() && file.clusters[index].finding &&
      file.clusters[index].place > 0)
    out |= code_bit(RuleCode::BVR003);
  return out;
}

std::optional<std::pair<const FileView*, size_t>> Snapshot::block_of(const Location& at) const {
  const FileView* v = view(at.path);
  if (!v) return std::nullopt;
  const auto blocks = v->measured->blocks;
  // A file's blocks come in the order of their first lines.
  auto found =
      std::lower_bound(blocks.begin(), blocks.end(), at.line,
                       [](const ProseBlock& b, uint32_t line) { return b.first_line < line; });
  for (; found != blocks.end() && found->first_line == at.line; ++found)
    if (found->kind == at.kind) return std::pair{v, size_t(found - blocks.begin())};
  return std::nullopt;
}

FileFindings Snapshot::findings_in(const FileView& file) const {
  FileFindings out;
  out.volume = measure_volume(file.measured->blocks, config);
  out.entries.reserve(out.volume.size());
  for (const Finding& f : out.volume) out.entries.push_back({&f, 0});
  for (const FileView::InCluster& c : file.clusters)
    if (c.finding) out.entries.push_back({c.finding.get(), c.place});
  std::stable_sort(out.entries.begin(), out.entries.end(),
                   [](const FileFindings::Entry& a, const FileFindings::Entry& b) {
                     if (a.finding == b.finding) return a.place < b.place;
                     return finding_before(*a.finding, *b.finding);
                   });
  return out;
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
  folder.duplicates_ = !folder.config_.ignores(RuleCode::BVR003);
  folder.seed_ = hash_seed();
  folder.excluded_ = std::move(result->report.excluded);
  folder.skipped_ = std::move(result->report.skipped);
  // The run's findings are made again per file (the volume ones) or kept
  // per cluster; the run keeps its blocks and their text for the files.
  std::vector<Finding> findings = std::move(result->report.findings);
  result->report = {};
  std::vector<CodeSet>().swap(result->silence);
  auto storage = std::make_shared<CheckResult>(std::move(*result));
  auto by_path = std::make_shared<PathIndex>();
  std::vector<std::shared_ptr<const FileBlocks>> measured;
  measured.reserve(storage->files.size());
  for (const MeasuredFile& m : storage->files) {
    auto file = std::make_shared<FileBlocks>();
    file->path = m.file.path;
    file->blocks = std::span<const ProseBlock>(storage->blocks.data() + m.first_block,
                                               m.end_block - m.first_block);
    file->storage = storage;
    by_path->emplace(file->path, uint32_t(measured.size()));
    measured.push_back(std::move(file));
  }
  storage->files.clear();
  storage->files.shrink_to_fit();
  const size_t files = measured.size();
  folder.files_.resize(files);
  folder.slots_.resize(files);
  for (size_t f = 0; f < files; ++f) {
    auto view = std::make_shared<FileView>();
    view->measured = measured[f];
    folder.files_[f] = std::move(view);
  }
  folder.by_path_ = std::move(by_path);

  // The run's clusters, each block to its place.
  for (Finding& f : findings) {
    const ClusterDetail* detail = f.cluster();
    if (!detail) continue;
    Cluster cluster;
    for (const Location& at : detail->locations) {
      const auto it = folder.by_path_->find(at.path);
      if (it == folder.by_path_->end()) continue;
      const auto blocks = measured[it->second]->blocks;
      auto found =
          std::lower_bound(blocks.begin(), blocks.end(), at.line,
                           [](const ProseBlock& b, uint32_t line) { return b.first_line < line; });
      for (; found != blocks.end() && found->first_line == at.line; ++found)
        if (at_place(*found, at)) {
          cluster.members.push_back({it->second, uint32_t(found - blocks.begin())});
          break;
        }
    }
    cluster.finding = std::make_shared<const Finding>(std::move(f));
    const uint32_t slot = uint32_t(folder.clusters_.size());
    for (uint32_t p = 0; p < cluster.members.size(); ++p) {
      const BlockId m = cluster.members[p];
      auto& slots = folder.slots_[m.file];
      if (slots.empty()) slots.resize(measured[m.file]->blocks.size());
      slots[m.block] = {slot + 1, p};
    }
    folder.clusters_.push_back(std::move(cluster));
  }
  findings.clear();
  findings.shrink_to_fit();

  if (folder.duplicates_) {
    std::vector<ShingleIndex::Entry> entries;
    folder.sizes_.resize(files);
    for (uint32_t f = 0; f < files; ++f)
      folder.shingles_of(f, *measured[f], entries, folder.sizes_[f]);
    folder.index_.assign(std::move(entries), files);
  }
  for (uint32_t f = 0; f < files; ++f)
    if (!folder.slots_[f].empty()) folder.refresh_view(f, measured[f]);
  return folder;
}

std::vector<std::vector<uint64_t>> Folder::shingles_of(uint32_t file, const FileBlocks& blocks,
                                                       std::vector<ShingleIndex::Entry>& entries,
                                                       std::vector<uint32_t>& sizes) const {
  std::vector<std::vector<uint64_t>> out;
  sizes.clear();
  for (uint32_t i = 0; i < blocks.blocks.size(); ++i) {
    const ProseBlock& b = blocks.blocks[i];
    if (!compared(b)) continue;
    auto set = hashed_shingles(b.comparison_words, seed_);
    for (size_t k = 0; k < prefix_length(set.size()); ++k) entries.push_back({set[k], {file, i}});
    if (out.empty()) {
      out.resize(blocks.blocks.size());
      sizes.resize(blocks.blocks.size(), 0);
    }
    sizes[i] = uint32_t(set.size());
    out[i] = std::move(set);
  }
  sizes.shrink_to_fit();
  return out;
}

void Folder::refresh_view(uint32_t file, std::shared_ptr<const FileBlocks> measured) {
  auto view = std::make_shared<FileView>();
  view->measured = std::move(measured);
  std::vector<Slot>& slots = slots_[file];
  bool any = false;
  for (const Slot& s : slots) any = any || s.cluster != 0;
  if (any) {
    view->clusters.resize(slots.size());
    for (size_t i = 0; i < slots.size(); ++i)
      if (slots[i].cluster)
        view->clusters[i] = {clusters_[slots[i].cluster - 1].finding, slots[i].place};
  } else {
    std::vector<Slot>().swap(slots);
  }
  files_[file] = std::move(view);
}

uint32_t Folder::add_cluster(const DuplicateCluster& found, std::span<const BlockId> ids,
                             std::span<const ProseBlock* const> addresses) {
  uint32_t slot;
  if (!free_clusters_.empty()) {
    slot = free_clusters_.back();
    free_clusters_.pop_back();
  } else {
    slot = uint32_t(clusters_.size());
    clusters_.emplace_back();
  }
  Cluster& c = clusters_[slot];
  c.finding = std::make_shared<const Finding>(cluster_finding(found));
  c.members.clear();
  for (const ProseBlock* m : found.members) {
    const auto it = std::lower_bound(addresses.begin(), addresses.end(), m, std::less<>());
    c.members.push_back(ids[size_t(it - addresses.begin())]);
  }
  for (uint32_t p = 0; p < c.members.size(); ++p) {
    const BlockId m = c.members[p];
    auto& slots = slots_[m.file];
    if (slots.empty()) slots.resize(files_[m.file]->measured->blocks.size());
    slots[m.block] = {slot + 1, p};
  }
  return slot;
}

void Folder::drop_cluster(uint32_t slot) {
  Cluster& c = clusters_[slot];
  for (const BlockId m : c.members)
    if (!slots_[m.file].empty()) slots_[m.file][m.block] = {};
  c = {};
  free_clusters_.push_back(slot);
}

std::vector<uint32_t> Folder::replace(uint32_t file, std::shared_ptr<const FileBlocks> measured) {
  std::vector<uint32_t> touched{file};
  if (!duplicates_) {
    refresh_view(file, std::move(measured));
    return touched;
  }
  // The new blocks' shingles, and the blocks of other files that share a
  // shingle of their prefixes: those that are similar enough are C. A new
  // block with the text of an old one compared before has the same edges
  // to other files, whose ends are in the old block's cluster already: it
  // need not be probed.
  std::vector<ShingleIndex::Entry> entries;
  std::vector<uint32_t> sizes;
  const auto sets = shingles_of(file, *measured, entries, sizes);
  std::unordered_set<std::string_view, TextHash, std::equal_to<>> before;
  if (const FileView* old = files_[file].get())
    for (const ProseBlock& b : old->measured->blocks)
      if (compared(b)) before.insert(b.comparison_words);
  std::vector<std::pair<BlockId, uint32_t>> probed;  // (other block, new block)
  for (const ShingleIndex::Entry& e : entries) {
    const uint32_t x = e.block.block;
    if (before.contains(measured->blocks[x].comparison_words)) continue;
    const uint64_t nx = sets[x].size();
    index_.for_each(e.shingle, [&](BlockId other) {
      if (other.file == file) return;
      // Sets whose sizes differ by more than 4 : 3 are never similar enough.
      const uint64_t ny = sizes_[other.file][other.block];
      if (4 * std::min(nx, ny) >= 3 * std::max(nx, ny)) probed.emplace_back(other, x);
    });
  }
  std::sort(probed.begin(), probed.end());
  probed.erase(std::unique(probed.begin(), probed.end()), probed.end());
  // The sets of the blocks compared, kept for the next edit, which while
  // typing compares much the same blocks.
  std::unordered_map<uint64_t, std::vector<uint64_t>> verified;
  std::vector<BlockId> similar;
  for (size_t i = 0; i < probed.size();) {
    const BlockId other = probed[i].first;
    const uint64_t key = uint64_t(other.file) << 32 | other.block;
    std::vector<uint64_t> set;
    if (auto it = verified_.find(key); it != verified_.end())
      set = std::move(it->second);
    else
      set = hashed_shingles(block(other).comparison_words, seed_);
    bool found = false;
    for (; i < probed.size() && probed[i].first == other; ++i)
      found = found || similar_sets(sets[probed[i].second], set);
    if (found) similar.push_back(other);
    verified.emplace(key, std::move(set));
  }
  verified_ = std::move(verified);

  // The old clusters that held a block of the file or of C go; their
  // blocks, but the file's, are compared again.
  std::vector<uint32_t> dropped;
  for (const Slot& s : slots_[file])
    if (s.cluster) dropped.push_back(s.cluster - 1);
  for (const BlockId b : similar)
    if (!slots_[b.file].empty() && slots_[b.file][b.block].cluster)
      dropped.push_back(slots_[b.file][b.block].cluster - 1);
  std::sort(dropped.begin(), dropped.end());
  dropped.erase(std::unique(dropped.begin(), dropped.end()), dropped.end());
  std::vector<BlockId> again = std::move(similar);
  for (const uint32_t slot : dropped) {
    for (const BlockId m : clusters_[slot].members)
      if (m.file != file) {
        again.push_back(m);
        touched.push_back(m.file);
      }
    drop_cluster(slot);
  }

  index_.replace_file(file, std::move(entries));
  sizes_[file] = std::move(sizes);
  slots_[file].clear();
  refresh_view(file, measured);
  for (uint32_t i = 0; i < measured->blocks.size(); ++i)
    if (handed(measured->blocks[i])) again.push_back({file, i});
  std::sort(again.begin(), again.end());
  again.erase(std::unique(again.begin(), again.end()), again.end());

  // S in block order, and its clusters in place of the dropped ones.
  std::vector<const ProseBlock*> handed_blocks;
  handed_blocks.reserve(again.size());
  for (const BlockId b : again) handed_blocks.push_back(&block(b));
  // Find members by address: sort a copy of the pointers with their ids.
  std::vector<std::pair<const ProseBlock*, BlockId>> by_address;
  by_address.reserve(again.size());
  for (size_t i = 0; i < again.size(); ++i) by_address.emplace_back(handed_blocks[i], again[i]);
  std::sort(by_address.begin(), by_address.end(),
            [](const auto& a, const auto& b) { return std::less<>()(a.first, b.first); });
  std::vector<const ProseBlock*> addresses;
  std::vector<BlockId> ids;
  addresses.reserve(by_address.size());
  ids.reserve(by_address.size());
  for (const auto& [p, id] : by_address) {
    addresses.push_back(p);
    ids.push_back(id);
  }
  for (const DuplicateCluster& c : detect_duplicates(handed_blocks)) {
    const uint32_t slot = add_cluster(c, ids, addresses);
    for (const BlockId m : clusters_[slot].members) touched.push_back(m.file);
  }
  std::sort(touched.begin() + 1, touched.end());
  touched.erase(std::unique(touched.begin() + 1, touched.end()), touched.end());
  std::erase(touched, file);
  touched.insert(touched.begin(), file);
  for (const uint32_t f : touched) refresh_view(f, files_[f]->measured);
  return touched;
}

std::vector<uint32_t> Folder::measure(const std::string& path, const std::string* text,
                                      std::optional<int64_t> version) {
  const auto it = by_path_->find(path);
  const bool known = it != by_path_->end();
  if (!known) {
    // A file the check did not measure: one without blocks then, or one it
    // did not select.
    if (!path_in_folder(path, root_) || !names_python_source(path)) return {};
    for (const std::string& excluded : excluded_)
      if (path_in_folder(path, excluded)) return {};
  }
  std::shared_ptr<const FileBlocks> file;
  if (text) {
    file = from_text(path, std::make_shared<const std::string>(*text));
    if (!file && known) return {};  // keep what was measured last
    if (file) std::const_pointer_cast<FileBlocks>(file)->version = version;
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
  uint32_t index;
  if (known) {
    index = it->second;
  } else {
    index = uint32_t(files_.size());
    auto by_path = std::make_shared<PathIndex>(*by_path_);
    by_path->emplace(path, index);
    by_path_ = std::move(by_path);
    files_.push_back(nullptr);
    slots_.emplace_back();
    sizes_.emplace_back();
  }
  return replace(index, std::move(file));
}

std::shared_ptr<const Snapshot> Folder::snapshot() const {
  auto out = std::make_shared<Snapshot>();
  out->root = root_;
  out->config = config_;
  out->files = files_;
  out->by_path = by_path_;
  return out;
}

}  // namespace bv::lsp
