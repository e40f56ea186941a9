#include "lsp_server/service.h"

#include <algorithm>
#include <charconv>
#include <set>
#include <utility>
#include <variant>

#include "common/digest.h"
#include "common/file.h"
#include "fix/marker_edits.h"
#include "lsp/uri.h"

namespace bv::lsp {
namespace {

constexpr uint64_t kMaxSourceBytes = uint64_t(1) << 31;
constexpr int kSeverityWarning = 2;
constexpr int kMessageError = 1;

std::optional<std::string> read_text(const std::string& path) {
  std::string bytes;
  if (!read_regular_file(path, kMaxSourceBytes, bytes)) return std::nullopt;
  return bytes;
}

std::string uri_of(std::string_view path) {
  auto uri = uri_from_path(path);
  return uri ? *uri : std::string(path);
}

std::optional<std::string> path_of(const Json& uri) {
  if (!uri.is_string()) return std::nullopt;
  auto path = path_from_uri(uri.get_ref<const std::string&>());
  if (!path) return std::nullopt;
  return *path;
}

bool is_config_or_ignore_file(std::string_view path) {
  const std::string_view name = path.substr(path.rfind('/') + 1);
  return name == "pyproject.toml" || name == ".gitignore" || name == ".ignore";
}

// The texts of files and their line indexes, read once each while
// diagnostics or edits are made.
class Texts {
 public:
  Texts(const Snapshot& snapshot, PositionEncoding encoding,
        std::function<std::optional<std::string>(const std::string&)> fallback)
      : snapshot_(snapshot), encoding_(encoding), fallback_(std::move(fallback)) {}

  // The range of 1-based lines first..last, from the first's start to the
  // last's end.
  Json lines(std::string_view path, uint32_t first, uint32_t last) {
    const Entry& e = entry(path);
    Position end{last - 1, 0};
    if (e.text && last - 1 < e.lines.line_count())
      end = e.lines.position(*e.text, e.lines.line_end(*e.text, last - 1), encoding_);
    return to_json(Range{{first - 1, 0}, end});
  }

  Json position(std::string_view path, size_t offset) {
    const Entry& e = entry(path);
    return to_json(e.text ? e.lines.position(*e.text, offset, encoding_) : Position{});
  }

  const std::string* text(std::string_view path) {
    const Entry& e = entry(path);
    return e.text ? &e.text.value() : nullptr;
  }

  // Lets go of the texts read when they hold more than `most` bytes, so
  // that publishing every file of a folder never holds all their texts.
  void trim(size_t most) {
    if (bytes_ <= most) return;
    entries_.clear();
    bytes_ = 0;
  }

 private:
  struct Entry {
    std::optional<std::string> text;
    LineIndex lines;
  };
  const Entry& entry(std::string_view path) {
    auto [it, added] = entries_.try_emplace(std::string(path));
    Entry& e = it->second;
    if (added) {
      const FileBlocks* file = snapshot_.file(path);
      std::optional<std::string> text;
      if (file && file->text)
        text = *file->text;
      else
        text = fallback_(it->first);
      if (text) {
        e.lines = LineIndex(*text);
        bytes_ += text->size();
      }
      e.text = std::move(text);
    }
    return e;
  }
  const Snapshot& snapshot_;
  PositionEncoding encoding_;
  std::function<std::optional<std::string>(const std::string&)> fallback_;
  std::unordered_map<std::string, Entry> entries_;
  size_t bytes_ = 0;
};

Json make_location(Texts* texts, const Location& at) {
  return {{"uri", uri_of(at.path)},
          {"range", texts ? texts->lines(at.path, at.line, at.end_line)
                          : to_json(Range{{at.line - 1, 0}, {at.end_line - 1, 0}})}};
}

// A finding's message without the place and code it begins with, which
// the editor shows beside it.
std::string diagnostic_message(const Finding& f) {
  std::string message = finding_message(f);
  const std::string lead =
      display_location(f.location) + ": " + std::string(rule_code_text(f.code)) + " ";
  if (message.starts_with(lead)) message.erase(0, lead.size());
  return message;
}

// The other places a diagnostic of a cluster points at: at most this
// many, so that a cluster of n places costs O(n) and not O(n^2) (its
// message counts them all).
constexpr size_t kMaxRelated = 50;

const Location& place_of(const Finding& f, size_t place) {
  const ClusterDetail* cluster = f.cluster();
  return cluster ? cluster->locations[place] : f.location;
}

// Calls `each` with the places a cluster's place `place` points at.
template <class F>
void for_related(const Finding& f, size_t place, F each) {
  const ClusterDetail* cluster = f.cluster();
  if (!cluster) return;
  size_t n = 0;
  for (size_t j = 0; j < cluster->locations.size() && n < kMaxRelated; ++j)
    if (j != place) {
      each(cluster->locations[j]);
      ++n;
    }
}

// The diagnostics of one file, its findings in reporting order. The
// messages of clusters, which many files share, are made once each.
Json diagnostic_list(const FileFindings& found, Texts& texts,
                     std::unordered_map<const Finding*, std::string>& messages) {
  Json out = Json::array();
  for (const FileFindings::Entry& e : found.entries) {
    const Finding& f = *e.finding;
    const Location& at = place_of(f, e.place);
    std::string message;
    if (f.cluster()) {
      auto [it, added] = messages.try_emplace(&f);
      if (added) it->second = diagnostic_message(f);
      message = it->second;
    } else {
      message = diagnostic_message(f);
    }
    Json one = {{"range", texts.lines(at.path, at.line, at.end_line)},
                {"severity", kSeverityWarning},
                {"code", std::string(rule_code_text(f.code))},
                {"source", "brevander"},
                {"message", std::move(message)}};
    Json related = Json::array();
    for_related(f, e.place, [&](const Location& other) {
      related.push_back({{"location", make_location(&texts, other)}, {"message", "repeated here"}});
    });
    if (!related.empty()) one["relatedInformation"] = std::move(related);
    out.push_back(std::move(one));
  }
  return out;
}

// "TOML parse error at line L, column C" in a reader's text, as a position.
std::optional<Position> toml_error_position(std::string_view reason) {
  constexpr std::string_view lead = "at line ";
  const size_t at = reason.find(lead);
  if (at == std::string_view::npos) return std::nullopt;
  const char* p = reason.data() + at + lead.size();
  const char* end = reason.data() + reason.size();
  uint32_t line = 0, column = 0;
  auto r = std::from_chars(p, end, line);
  if (r.ec != std::errc() || !std::string_view(r.ptr, end).starts_with(", column "))
    return std::nullopt;
  r = std::from_chars(r.ptr + 9, end, column);
  if (r.ec != std::errc() || line == 0 || column == 0) return std::nullopt;
  return Position{line - 1, column - 1};
}

}  // namespace

Service::Service(Server& server, Send send) : server_(server), send_(std::move(send)) {
  server_.extra_capabilities().update(capabilities());
  server_.on_notification("initialized", [this](const Json&) { on_initialized(); });
  server_.on_notification("workspace/didChangeWatchedFiles",
                          [this](const Json& p) { on_watched_files(p); });
  server_.on_document([this](std::string_view uri, DocumentEvent e) { on_document(uri, e); });
  server_.on_request("textDocument/codeAction",
                     [this](const Json& p, const RequestContext&) { return code_actions(p); });
  server_.on_request("textDocument/hover",
                     [this](const Json& p, const RequestContext&) { return hover(p); });
  worker_ = std::thread([this] { run(); });
}

Service::~Service() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  wake_.notify_all();
  worker_.join();
}

Json Service::capabilities() {
  return {{"codeActionProvider", {{"codeActionKinds", {"quickfix"}}}}, {"hoverProvider", true}};
}

void Service::wait_idle() {
  std::unique_lock lock(mutex_);
  idle_.wait(lock, [&] { return !busy_ && queued_.load.empty() && queued_.measure.empty(); });
}

void Service::enqueue(const std::function<void(Work&)>& add) {
  {
    std::lock_guard lock(mutex_);
    add(queued_);
  }
  wake_.notify_all();
}

void Service::on_initialized() {
  encoding_ = server_.encoding();
  const Json& params = server_.initialize_params();
  std::vector<std::string> roots;
  if (const auto it = params.find("workspaceFolders"); it != params.end() && it->is_array()) {
    for (const Json& folder : *it)
      if (folder.is_object())
        if (auto path = path_of(folder.value("uri", Json()))) roots.push_back(*path);
  } else if (const auto root = params.find("rootUri"); root != params.end()) {
    if (auto path = path_of(*root)) roots.push_back(*path);
  }
  for (std::string& r : roots)
    while (r.size() > 1 && r.ends_with('/')) r.pop_back();
  {
    std::lock_guard lock(mutex_);
    roots_ = roots;
  }
  enqueue([&](Work& w) { w.load.insert(roots.begin(), roots.end()); });
}

std::optional<std::string> Service::root_for(std::string_view path) const {
  std::lock_guard lock(mutex_);
  std::optional<std::string> best;
  for (const std::string& r : roots_)
    if (path_in_folder(path, r) && (!best || r.size() > best->size())) best = r;
  return best;
}

std::shared_ptr<const Snapshot> Service::snapshot_for(std::string_view path) const {
  const auto root = root_for(path);
  if (!root) return nullptr;
  std::lock_guard lock(mutex_);
  const auto it = snapshots_.find(*root);
  return it == snapshots_.end() ? nullptr : it->second;
}

std::optional<std::string> Service::text_of(const std::string& path) const {
  if (const Document* doc = server_.documents().find(uri_of(path))) return doc->text;
  return read_text(path);
}

void Service::on_document(std::string_view uri, DocumentEvent event) {
  auto path = path_of(Json(uri));
  if (!path || !root_for(*path)) return;
  if (event == DocumentEvent::saved && is_config_or_ignore_file(*path)) {
    auto root = root_for(*path);
    enqueue([&](Work& w) { w.load.insert(*root); });
    return;
  }
  // An open document is measured from the editor's text, saved or not (a
  // save makes it the disk's); a closed one from the disk.
  std::optional<Edited> text;
  if (event != DocumentEvent::closed)
    if (const Document* doc = server_.documents().find(uri)) text = Edited{doc->text, doc->version};
  enqueue([&](Work& w) { w.measure[*path] = std::move(text); });
}

void Service::on_watched_files(const Json& params) {
  const Json& changes = params.value("changes", Json::array());
  if (!changes.is_array()) return;
  for (const Json& change : changes) {
    if (!change.is_object()) continue;
    const Json uri = change.value("uri", Json());
    auto path = path_of(uri);
    if (!path) continue;
    auto root = root_for(*path);
    if (!root) continue;
    if (is_config_or_ignore_file(*path)) {
      enqueue([&](Work& w) { w.load.insert(*root); });
    } else if (!server_.documents().find(uri.get_ref<const std::string&>())) {
      // An open document is measured from the editor's text, not the disk's.
      enqueue([&](Work& w) { w.measure[*path] = std::nullopt; });
    }
  }
}

void Service::run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [&] { return stop_ || !queued_.load.empty() || !queued_.measure.empty(); });
    if (stop_) return;
    Work work = std::exchange(queued_, Work{});
    busy_ = true;
    lock.unlock();
    try {
      do_work(std::move(work));
    } catch (const std::exception& e) {
      // Out of memory, most likely: the folders keep what they had, and the
      // next change tries again.
      send_({{"jsonrpc", "2.0"},
             {"method", "window/logMessage"},
             {"params",
              {{"type", kMessageError}, {"message", std::string("brevander: ") + e.what()}}}});
    }
    lock.lock();
    busy_ = false;
    idle_.notify_all();
  }
}

void Service::do_work(Work work) {
  std::set<std::string> loaded;
  for (const std::string& root : work.load) {
    auto folder = Folder::load(root);
    if (!folder) {
      publish_config_error(root, folder.error());
      continue;
    }
    folders_.insert_or_assign(root, std::move(*folder));
    loaded.insert(root);
  }
  // Per folder measured again, the files whose findings may have changed:
  // the measured ones first, so that the editor sees them soonest.
  std::map<std::string, std::pair<std::vector<uint32_t>, std::vector<uint32_t>>> changed;
  for (auto& [path, text] : work.measure) {
    Folder* best = nullptr;
    for (auto& [root, folder] : folders_)
      if (path_in_folder(path, root) && (!best || root.size() > best->root().size()))
        best = &folder;
    if (!best) continue;
    const auto files =
        text ? best->measure(path, &text->text, text->version) : best->measure(path, nullptr);
    if (files.empty()) continue;
    auto& [measured, others] = changed[best->root()];
    measured.push_back(files.front());
    others.insert(others.end(), files.begin() + 1, files.end());
  }
  for (const std::string& root : loaded) changed.erase(root);
  auto hand_out = [&](const std::string& root) {
    auto snapshot = folders_.at(root).snapshot();
    {
      std::lock_guard lock(mutex_);
      snapshots_[root] = snapshot;
    }
    return snapshot;
  };
  for (const std::string& root : loaded) publish(root, *hand_out(root), {}, 0, true);
  for (auto& [root, files] : changed) {
    auto& [measured, others] = files;
    std::vector<uint32_t> order = measured;
    std::sort(others.begin(), others.end());
    others.erase(std::unique(others.begin(), others.end()), others.end());
    for (const uint32_t f : others)
      if (std::find(measured.begin(), measured.end(), f) == measured.end()) order.push_back(f);
    publish(root, *hand_out(root), order, measured.size(), false);
  }
}

void Service::publish(const std::string& root, const Snapshot& snapshot,
                      std::span<const uint32_t> files, size_t measured, bool all) {
  // Texts read for the ranges are let go past this many bytes.
  constexpr size_t kMostTextBytes = size_t(4) << 20;
  auto& before = published_[root];
  Texts texts(snapshot, encoding_, read_text);
  std::unordered_map<const Finding*, std::string> messages;
  std::unordered_map<std::string, Digest> after;
  auto send = [&](const std::string& uri, Json list, std::optional<int64_t> version) {
    Json params = {{"uri", uri}, {"diagnostics", std::move(list)}};
    if (version) params["version"] = *version;
    send_({{"jsonrpc", "2.0"},
           {"method", "textDocument/publishDiagnostics"},
           {"params", std::move(params)}});
  };
  auto one = [&](const FileView& view, bool always) {
    const FileBlocks& file = *view.measured;
    std::string uri = uri_of(file.path);
    const FileFindings found = snapshot.findings_in(view);
    const auto it = before.find(uri);
    if (found.entries.empty()) {
      if (it != before.end()) {
        before.erase(it);
        send(uri, Json::array(), file.version);
      }
      return;
    }
    Json list = diagnostic_list(found, texts, messages);
    const Digest now = digest_bytes(list.dump());
    const bool same = it != before.end() && it->second == now;
    if (all)
      after.emplace(uri, now);
    else
      before.insert_or_assign(uri, now);
    if (!same || always) send(uri, std::move(list), file.version);
    texts.trim(kMostTextBytes);
  };
  if (!all) {
    for (size_t k = 0; k < files.size(); ++k) one(*snapshot.files[files[k]], k < measured);
    return;
  }
  for (const auto& view : snapshot.files) one(*view, false);
  for (const auto& [uri, digest] : before)
    if (!after.contains(uri)) send(uri, Json::array(), std::nullopt);
  before = std::move(after);
}

void Service::publish_config_error(const std::string& root, const CheckError& error) {
  const std::string text = std::visit([](const auto& e) { return e.text(); }, error);
  send_({{"jsonrpc", "2.0"},
         {"method", "window/showMessage"},
         {"params", {{"type", kMessageError}, {"message", "brevander: error: " + text}}}});
  const auto* config = std::get_if<ConfigError>(&error);
  const auto* in_file = config ? std::get_if<ConfigError::InFile>(&config->kind) : nullptr;
  if (!in_file) return;
  Position at{};
  if (const auto* parse = std::get_if<ConfigError::Parse>(&in_file->fault))
    at = toml_error_position(parse->reason).value_or(Position{});
  std::string path = in_file->path;
  if (!path.starts_with('/')) path = root + "/" + path;
  Json d = {{"range", to_json(Range{at, at})},
            {"severity", 1},
            {"code", "config"},
            {"source", "brevander"},
            {"message", text}};
  const std::string uri = uri_of(path);
  published_[root][uri] = digest_bytes(d.dump());
  send_({{"jsonrpc", "2.0"},
         {"method", "textDocument/publishDiagnostics"},
         {"params", {{"uri", uri}, {"diagnostics", Json::array({d})}}}});
}

namespace {

ResponseError not_open() { return {error_code::invalid_params, "the document is not open"}; }

// The edits that put `targets`' codes into the markers above their blocks
// in one text, as protocol text edits; nothing if a marker cannot be placed.
std::optional<Json> marker_edits(const std::string& text, std::span<const MarkTarget> targets,
                                 PositionEncoding encoding) {
  const MarkedText marked = mark_text(text, targets);
  if (!marked.ok || marked.edits.empty()) return std::nullopt;
  const LineIndex lines(text);
  Json out = Json::array();
  for (const LineEdit& e : marked.edits)
    out.push_back(
        {{"range", to_json(Range{lines.position(text, e.offset, encoding),
                                 lines.position(text, size_t(e.offset) + e.length, encoding)})},
         {"newText", e.text}});
  return out;
}

}  // namespace

std::expected<Json, ResponseError> Service::code_actions(const Json& params) {
  const Json& uri = params.at("textDocument").at("uri");
  const auto range = range_from_json(params.at("range"));
  if (!range) return std::unexpected(ResponseError{error_code::invalid_params, "malformed range"});
  const Document* doc = server_.documents().find(uri.get_ref<const std::string&>());
  if (!doc) return std::unexpected(not_open());
  Json actions = Json::array();
  const auto path = path_of(uri);
  if (!path) return actions;
  const auto snapshot = snapshot_for(*path);
  const FileView* view = snapshot ? snapshot->view(*path) : nullptr;
  const FileBlocks* file = view ? view->measured.get() : nullptr;
  // Blocks measured from another text than the editor's give no edits: the
  // lines may have moved since.
  if (!file || !file->text || *file->text != doc->text) return actions;
  const Json context = params.value("context", Json::object());
  const Json offered = context.is_object() ? context.value("diagnostics", Json::array()) : Json();
  for (size_t i = 0; i < file->blocks.size(); ++i) {
    const ProseBlock& block = file->blocks[i];
    if (block.last_line < range->start.line + 1 || block.first_line > range->end.line + 1) continue;
    for (RuleCode code : kAllRules) {
      const bool silences = snapshot->silence(*view, i) & code_bit(code);
      const Finding* cluster = code == RuleCode::BVR003 ? view->cluster_of(i) : nullptr;
      if (!silences && !cluster) continue;
      const std::string name(rule_code_text(code));
      Json matching = Json::array();
      if (offered.is_array())
        for (const Json& d : offered)
          if (d.is_object() && d.value("source", "") == "brevander" &&
              d.value("code", "") == name && d.contains("range") &&
              d["range"].value("start", Json::object()).value("line", -1) ==
                  int64_t(block.first_line) - 1)
            matching.push_back(d);
      if (silences) {
        const MarkTarget target{block.first_line, {code}};
        if (auto edits = marker_edits(doc->text, {&target, 1}, encoding_))
          actions.push_back({{"title", "Silence " + name + " for this block"},
                             {"kind", "quickfix"},
                             {"diagnostics", matching},
                             {"edit", {{"changes", {{uri.get<std::string>(), *edits}}}}}});
      }
      if (!cluster) continue;
      // Every place but the first, one edit across the files.
      std::map<std::string, std::vector<MarkTarget>> targets;
      const auto& places = cluster->cluster()->locations;
      for (size_t p = 1; p < places.size(); ++p)
        targets[std::string(places[p].path)].push_back({places[p].line, {RuleCode::BVR003}});
      Json changes = Json::object();
      bool placed = true;
      for (const auto& [target_path, list] : targets) {
        const auto text = text_of(target_path);
        auto edits = text ? marker_edits(*text, list, encoding_) : std::nullopt;
        if (!edits) {
          placed = false;
          break;
        }
        changes[uri_of(target_path)] = std::move(*edits);
      }
      if (placed && !changes.empty())
        actions.push_back({{"title", "Silence BVR003 at every place"},
                           {"kind", "quickfix"},
                           {"diagnostics", matching},
                           {"edit", {{"changes", std::move(changes)}}}});
    }
  }
  return actions;
}

std::expected<Json, ResponseError> Service::hover(const Json& params) {
  const Json& uri = params.at("textDocument").at("uri");
  const auto position = position_from_json(params.at("position"));
  if (!position)
    return std::unexpected(ResponseError{error_code::invalid_params, "malformed position"});
  const Document* doc = server_.documents().find(uri.get_ref<const std::string&>());
  if (!doc) return std::unexpected(not_open());
  const auto path = path_of(uri);
  if (!path) return Json(nullptr);
  const auto snapshot = snapshot_for(*path);
  const FileView* view = snapshot ? snapshot->view(*path) : nullptr;
  const FileBlocks* file = view ? view->measured.get() : nullptr;
  if (!file || !file->text || *file->text != doc->text) return Json(nullptr);
  const auto index = Snapshot::block_at(*view, position->line + 1);
  if (!index) return Json(nullptr);
  const ProseBlock& block = file->blocks[*index];
  const bool docstring = block.kind == ProseKind::docstring;
  const uint64_t limit =
      docstring ? snapshot->config.docstring_max_volume : snapshot->config.comment_max_volume;
  std::string text = (docstring ? std::string("Docstring") : std::string("Comment block")) + ": " +
                     std::to_string(block.word_count()) + " words (limit " + std::to_string(limit) +
                     ")";
  if (const Finding* cluster = view->cluster_of(*index)) {
    text += "\n\nRepeated at:";
    for (const Location& at : cluster->cluster()->locations) text += "\n- " + display_location(at);
  }
  return Json{
      {"contents", {{"kind", "markdown"}, {"value", text}}},
      {"range", to_json(Range{{block.first_line - 1, 0},
                              doc->lines.position(
                                  doc->text, doc->lines.line_end(doc->text, block.last_line - 1),
                                  encoding_)})}};
}

}  // namespace bv::lsp
