#include "lsp_server/service.h"

#include <algorithm>
#include <charconv>
#include <set>
#include <utility>
#include <variant>

#include <fmt/format.h>

#include "common/digest.h"
#include "common/file.h"
#include "config/exclude.h"
#include "fix/marker_edits.h"
#include "lsp/uri.h"

namespace bv::lsp {
namespace {

constexpr uint64_t kMaxSourceBytes = uint64_t(1) << 31;
constexpr int kSeverityError = 1;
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

// Whether the exclude globs of `config` leave out `path`, or a folder on
// the way to it below `root`: a file made after the folder was checked.
bool excluded(const ToolConfig& config, std::string_view root, std::string_view path) {
  const auto set = ExcludeSet::build(config);
  if (!set || set->is_empty()) return false;
  for (size_t at = path.find('/', root.size() + 1); at != std::string_view::npos;
       at = path.find('/', at + 1))
    if (set->matches(path.substr(0, at), true)) return true;
  return set->matches(path, false);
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

// Appends a file's notes to its diagnostics; `line_range(line)` is the
// range of a 1-based line.
template <class LineRange>
void append_notes(Json& list, const FileNotes& notes, LineRange line_range) {
  for (const FileNote& n : notes.markers)
    list.push_back({{"range", line_range(n.line)},
                    {"severity", kSeverityWarning},
                    {"code", "marker"},
                    {"source", "brevander"},
                    {"message", n.message}});
  if (notes.syntax)
    list.push_back({{"range", to_json(notes.syntax->range.value_or(Range{}))},
                    {"severity", kSeverityError},
                    {"code", "syntax"},
                    {"source", "brevander"},
                    {"message", notes.syntax->message}});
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
  server_.on_notification("workspace/didChangeWorkspaceFolders",
                          [this](const Json& p) { on_folders_changed(p); });
  server_.on_document([this](std::string_view uri, DocumentEvent e) { on_document(uri, e); });
  server_.on_request("textDocument/codeAction",
                     [this](const Json& p, const RequestContext&) { return code_actions(p); });
  server_.on_request("textDocument/hover",
                     [this](const Json& p, const RequestContext&) { return hover(p); });
  server_.on_request("textDocument/diagnostic", [this](const Json& p, const RequestContext&) {
    return document_diagnostic(p);
  });
  server_.on_request("workspace/diagnostic", [this](const Json& p, const RequestContext& context) {
    return workspace_diagnostic(p, context);
  });
  // Pull diagnostics are offered to a client that can pull them.
  server_.on_initialize([](const Json& params, Json& capabilities) {
    const Json* at = &params;
    for (const char* name : {"capabilities", "textDocument", "diagnostic"}) {
      if (!at->is_object() || !at->contains(name)) return;
      at = &(*at)[name];
    }
    if (!at->is_object()) return;
    capabilities["diagnosticProvider"] = {{"identifier", "brevander"},
                                          {"interFileDependencies", true},
                                          {"workspaceDiagnostics", true}};
  });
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
  return {
      {"codeActionProvider", {{"codeActionKinds", {"quickfix"}}}},
      {"hoverProvider", true},
      {"workspace", {{"workspaceFolders", {{"supported", true}, {"changeNotifications", true}}}}}};
}

void Service::set_work_hook(std::function<void()> hook) {
  std::lock_guard lock(mutex_);
  work_hook_ = std::move(hook);
}

void Service::wait_idle() {
  std::unique_lock lock(mutex_);
  idle_.wait(lock, [&] {
    return !busy_ && queued_.load.empty() && queued_.measure.empty() && queued_.drop.empty();
  });
}

void Service::enqueue(const std::function<void(Work&)>& add) {
  {
    std::lock_guard lock(mutex_);
    add(queued_);
  }
  wake_.notify_all();
}

bool Service::client_can(std::initializer_list<const char*> names) const {
  const Json* at = &server_.initialize_params();
  auto step = [&at](const char* name) {
    if (!at->is_object()) return false;
    const auto it = at->find(name);
    if (it == at->end()) return false;
    at = &*it;
    return true;
  };
  if (!step("capabilities")) return false;
  for (const char* name : names)
    if (!step(name)) return false;
  return *at == true;
}

namespace {

// The folder roots of a list of workspace folders, without trailing
// slashes; entries that are not file URIs are passed over.
std::vector<std::string> folder_roots(const Json& folders) {
  std::vector<std::string> roots;
  if (!folders.is_array()) return roots;
  for (const Json& folder : folders)
    if (folder.is_object())
      if (auto path = path_of(folder.value("uri", Json()))) roots.push_back(*path);
  for (std::string& r : roots)
    while (r.size() > 1 && r.ends_with('/')) r.pop_back();
  return roots;
}

}  // namespace

void Service::on_initialized() {
  encoding_ = server_.encoding();
  const Json& params = server_.initialize_params();
  can_progress_ = client_can({"window", "workDoneProgress"});
  const Json& pull = params.value("capabilities", Json::object())
                         .value("textDocument", Json::object())
                         .value("diagnostic", Json());
  can_pull_ = pull.is_object();
  can_refresh_ = can_pull_ && client_can({"workspace", "diagnostics", "refreshSupport"});
  std::vector<std::string> roots;
  if (const auto it = params.find("workspaceFolders"); it != params.end() && it->is_array()) {
    roots = folder_roots(*it);
  } else if (const auto root = params.find("rootUri"); root != params.end()) {
    roots = folder_roots(Json::array({{{"uri", *root}}}));
  }
  if (client_can({"workspace", "didChangeWatchedFiles", "dynamicRegistration"}))
    register_watchers();
  change_folders(roots, {});
}

void Service::register_watchers() {
  Json watchers = Json::array();
  for (const char* glob :
       {"**/*.py", "**/*.pyi", "**/pyproject.toml", "**/.gitignore", "**/.ignore"})
    watchers.push_back({{"globPattern", glob}});
  server_.request("client/registerCapability",
                  {{"registrations",
                    {{{"id", "brevander-watched-files"},
                      {"method", "workspace/didChangeWatchedFiles"},
                      {"registerOptions", {{"watchers", std::move(watchers)}}}}}}});
}

void Service::on_folders_changed(const Json& params) {
  const Json& event = params.at("event");
  change_folders(folder_roots(event.value("added", Json::array())),
                 folder_roots(event.value("removed", Json::array())));
}

void Service::change_folders(const std::vector<std::string>& added,
                             const std::vector<std::string>& removed) {
  std::set<std::string> load, drop;
  {
    std::lock_guard lock(mutex_);
    for (const std::string& r : removed)
      if (const auto it = std::find(roots_.begin(), roots_.end(), r); it != roots_.end()) {
        roots_.erase(it);
        drop.insert(r);
      }
    for (const std::string& r : added) {
      if (std::find(roots_.begin(), roots_.end(), r) == roots_.end()) roots_.push_back(r);
      drop.erase(r);
      load.insert(r);
    }
    // A file belongs to the deepest folder that holds it: a folder around
    // one added or removed publishes again what it now holds.
    std::set<std::string> around;
    for (const std::string& outer : roots_)
      for (const auto* changed : {&load, &drop})
        for (const std::string& r : *changed)
          if (r != outer && path_in_folder(r, outer)) around.insert(outer);
    load.insert(around.begin(), around.end());
  }
  enqueue([&](Work& w) {
    for (const std::string& r : drop) {
      w.load.erase(r);
      w.drop.insert(r);
    }
    for (const std::string& r : load) {
      w.drop.erase(r);
      add_load(w, r);
    }
  });
}

std::vector<std::string> Service::begin_progress(const std::set<std::string>& roots) {
  std::vector<std::string> tokens;
  if (!can_progress_) return tokens;
  for (const std::string& root : roots) {
    std::string token;
    {
      std::lock_guard lock(progress_mutex_);
      token = "brevander/" + std::to_string(next_token_++);
      progress_[token] = {"Checking " + root};
    }
    // Reported once the client has made the token; the check goes on
    // meanwhile.
    server_.request("window/workDoneProgress/create", {{"token", token}},
                    [this, token](const Json&, const ResponseError* error) {
                      std::lock_guard lock(progress_mutex_);
                      const auto it = progress_.find(token);
                      if (it == progress_.end()) return;
                      if (error) {
                        progress_.erase(it);
                        return;
                      }
                      it->second.created = true;
                      send_({{"jsonrpc", "2.0"},
                             {"method", "$/progress"},
                             {"params",
                              {{"token", token},
                               {"value", {{"kind", "begin"}, {"title", it->second.title}}}}}});
                      if (!it->second.ended) return;
                      send_({{"jsonrpc", "2.0"},
                             {"method", "$/progress"},
                             {"params", {{"token", token}, {"value", {{"kind", "end"}}}}}});
                      progress_.erase(it);
                    });
    tokens.push_back(std::move(token));
  }
  return tokens;
}

void Service::end_progress(const std::vector<std::string>& tokens) {
  std::lock_guard lock(progress_mutex_);
  for (const std::string& token : tokens) {
    const auto it = progress_.find(token);
    if (it == progress_.end()) continue;
    if (!it->second.created) {
      it->second.ended = true;
      continue;
    }
    send_({{"jsonrpc", "2.0"},
           {"method", "$/progress"},
           {"params", {{"token", token}, {"value", {{"kind", "end"}}}}}});
    progress_.erase(it);
  }
}

void Service::update_notes(const std::string& root, const Snapshot& snapshot, const Work& work) {
  auto& notes = notes_[root];
  if (work.load.contains(root)) {
    notes.clear();
    for (const auto& view : snapshot.files)
      if (auto markers = marker_notes(view->measured->blocks, snapshot.config); !markers.empty())
        notes[view->measured->path].markers = std::move(markers);
    // A file that does not parse is read again for where it fails.
    if (const auto folder = folders_.find(root); folder != folders_.end())
      for (const SkippedFile& skipped : folder->second.skipped())
        if (skipped_for_syntax(skipped.reason))
          if (const auto text = read_text(skipped.path))
            if (auto syntax = syntax_note(*text, encoding_)) notes[skipped.path].syntax = syntax;
  }
  for (const auto& [path, text] : work.measure) {
    const FileBlocks* file = snapshot.file(path);
    if (!file || root_for(path) != root) continue;
    FileNotes now;
    now.markers = marker_notes(file->blocks, snapshot.config);
    // The text measured was taken (it parses), or the blocks of an earlier
    // one were kept, or the file on disk gave none: only then is it parsed
    // again for its syntax error.
    if (text) {
      if (!file->text || *file->text != text->text) now.syntax = syntax_note(text->text, encoding_);
    } else if (file->blocks.empty()) {
      if (const auto disk = read_text(path)) now.syntax = syntax_note(*disk, encoding_);
    }
    if (now.empty())
      notes.erase(path);
    else
      notes.insert_or_assign(path, std::move(now));
  }
  auto shared = std::make_shared<const NotesMap>(notes);
  std::lock_guard lock(mutex_);
  shared_notes_[root] = std::move(shared);
}

void Service::drop_folder(const std::string& root) {
  folders_.erase(root);
  {
    std::lock_guard lock(mutex_);
    snapshots_.erase(root);
    shared_notes_.erase(root);
  }
  notes_.erase(root);
  const auto it = published_.find(root);
  if (it == published_.end()) return;
  for (const auto& [uri, shape] : it->second) send_diagnostics(uri, Json::array(), std::nullopt);
  published_.erase(it);
}

void Service::send_diagnostics(const std::string& uri, Json list, std::optional<int64_t> version) {
  ++publishes_;
  Json params = {{"uri", uri}, {"diagnostics", std::move(list)}};
  if (version) params["version"] = *version;
  send_({{"jsonrpc", "2.0"},
         {"method", "textDocument/publishDiagnostics"},
         {"params", std::move(params)}});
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

void Service::add_load(Work& work, const std::string& root) const {
  work.load.insert(root);
  server_.documents().for_each([&](std::string_view uri, const Document& doc) {
    if (auto path = path_of(Json(uri)); path && path_in_folder(*path, root))
      work.measure[*path] = Edited{doc.text, doc.version};
  });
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
    enqueue([&](Work& w) { add_load(w, *root); });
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
      enqueue([&](Work& w) { add_load(w, *root); });
    } else if (!server_.documents().find(uri.get_ref<const std::string&>())) {
      // An open document is measured from the editor's text, not the disk's.
      // A file the folder's check did not measure is taken if its selection
      // would have.
      const auto snapshot = snapshot_for(*path);
      if (snapshot && !snapshot->file(*path) && excluded(snapshot->config, *root, *path)) continue;
      enqueue([&](Work& w) { w.measure[*path] = std::nullopt; });
    }
  }
}

void Service::run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [&] {
      return stop_ || !queued_.load.empty() || !queued_.measure.empty() || !queued_.drop.empty();
    });
    if (stop_) return;
    Work work = std::exchange(queued_, Work{});
    busy_ = true;
    const std::function<void()> hook = work_hook_;
    lock.unlock();
    for (const std::string& root : work.drop) drop_folder(root);
    const std::vector<std::string> progress = begin_progress(work.load);
    if (hook) hook();
    const uint64_t publishes = publishes_;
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
    end_progress(progress);
    if (can_refresh_ && publishes_ != publishes)
      server_.request("workspace/diagnostic/refresh", nullptr);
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
  std::map<std::string, std::vector<std::string>> kept;
  for (auto& [path, text] : work.measure) {
    Folder* best = nullptr;
    for (auto& [root, folder] : folders_)
      if (path_in_folder(path, root) && (!best || root.size() > best->root().size()))
        best = &folder;
    if (!best) continue;
    const auto files =
        text ? best->measure(path, &text->text, text->version) : best->measure(path, nullptr);
    if (files.empty()) {
      if (text) {
        kept[best->root()].push_back(path);
        changed[best->root()];
      }
      continue;
    }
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
  for (const std::string& root : loaded) {
    const auto snapshot = hand_out(root);
    update_notes(root, *snapshot, work);
    publish(root, *snapshot, {}, 0, true);
  }
  for (auto& [root, files] : changed) {
    const auto snapshot = hand_out(root);
    update_notes(root, *snapshot, work);
    auto& [measured, others] = files;
    // A text kept out of the folder (it does not parse) changes the notes
    // of its file alone: the file is published all the same.
    for (const std::string& path : kept[root])
      if (const auto it = snapshot->by_path->find(path); it != snapshot->by_path->end())
        if (std::find(measured.begin(), measured.end(), it->second) == measured.end())
          measured.push_back(it->second);
    std::vector<uint32_t> order = measured;
    std::sort(others.begin(), others.end());
    others.erase(std::unique(others.begin(), others.end()), others.end());
    for (const uint32_t f : others)
      if (std::find(measured.begin(), measured.end(), f) == measured.end()) order.push_back(f);
    publish(root, *snapshot, order, measured.size(), false);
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
  const auto& notes = notes_[root];
  auto one = [&](const FileView& view, bool always) {
    const FileBlocks& file = *view.measured;
    // A file in a folder nested in this one is that folder's to publish.
    if (root_for(file.path) != root) return;
    std::string uri = uri_of(file.path);
    const FileFindings found = snapshot.findings_in(view);
    const auto noted = notes.find(file.path);
    const auto it = before.find(uri);
    if (found.entries.empty() && noted == notes.end()) {
      if (it != before.end()) {
        before.erase(it);
        send_diagnostics(uri, Json::array(), file.version);
      }
      return;
    }
    Json list = diagnostic_list(found, texts, messages);
    if (noted != notes.end())
      append_notes(list, noted->second,
                   [&](uint32_t line) { return texts.lines(file.path, line, line); });
    const Digest now = digest_bytes(list.dump());
    const bool same = it != before.end() && it->second == now;
    if (all)
      after.emplace(uri, now);
    else
      before.insert_or_assign(uri, now);
    if (!same || always) send_diagnostics(uri, std::move(list), file.version);
    texts.trim(kMostTextBytes);
  };
  if (!all) {
    for (size_t k = 0; k < files.size(); ++k) one(*snapshot.files[files[k]], k < measured);
    return;
  }
  for (const auto& view : snapshot.files) one(*view, false);
  // The files the check skipped, with notes of their own.
  for (const auto& [path, noted] : notes) {
    if (snapshot.view(path) || root_for(path) != root) continue;
    std::string uri = uri_of(path);
    Json list = Json::array();
    append_notes(list, noted, [&](uint32_t line) { return texts.lines(path, line, line); });
    const Digest now = digest_bytes(list.dump());
    const auto it = before.find(uri);
    if (it == before.end() || !(it->second == now))
      send_diagnostics(uri, std::move(list), std::nullopt);
    after.emplace(std::move(uri), now);
  }
  for (const auto& [uri, digest] : before)
    if (!after.contains(uri)) send_diagnostics(uri, Json::array(), std::nullopt);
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

Json Service::diagnostics_of(const std::string& path) const {
  Json list = Json::array();
  const auto root = root_for(path);
  if (!root) return list;
  std::shared_ptr<const Snapshot> snapshot;
  std::shared_ptr<const NotesMap> notes;
  {
    std::lock_guard lock(mutex_);
    if (const auto it = snapshots_.find(*root); it != snapshots_.end()) snapshot = it->second;
    if (const auto it = shared_notes_.find(*root); it != shared_notes_.end()) notes = it->second;
  }
  if (!snapshot && !notes) return list;
  const Snapshot empty;
  Texts texts(snapshot ? *snapshot : empty, encoding_, read_text);
  if (snapshot)
    if (const FileView* view = snapshot->view(path)) {
      std::unordered_map<const Finding*, std::string> messages;
      list = diagnostic_list(snapshot->findings_in(*view), texts, messages);
    }
  if (notes)
    if (const auto it = notes->find(path); it != notes->end())
      append_notes(list, it->second, [&](uint32_t line) { return texts.lines(path, line, line); });
  return list;
}

std::set<std::string> Service::paths_with_diagnostics() const {
  std::vector<std::shared_ptr<const Snapshot>> snapshots;
  std::vector<std::shared_ptr<const NotesMap>> notes;
  {
    std::lock_guard lock(mutex_);
    for (const auto& [root, snapshot] : snapshots_) snapshots.push_back(snapshot);
    for (const auto& [root, map] : shared_notes_) notes.push_back(map);
  }
  std::set<std::string> out;
  for (const auto& snapshot : snapshots)
    for (const auto& view : snapshot->files)
      if (root_for(view->measured->path) == snapshot->root &&
          !snapshot->findings_in(*view).entries.empty())
        out.insert(view->measured->path);
  for (const auto& map : notes)
    for (const auto& [path, n] : *map) out.insert(path);
  return out;
}

namespace {

std::string result_id(const Json& list) {
  const Digest d = digest_bytes(list.dump());
  return fmt::format("{:016x}{:016x}", d.high, d.low);
}

}  // namespace

std::expected<Json, ResponseError> Service::document_diagnostic(const Json& params) {
  const Json& uri = params.at("textDocument").at("uri");
  // A URI that is no string is a parameter of the wrong type; one that
  // names no file has no diagnostics.
  const auto path = path_of(Json(uri.get_ref<const std::string&>()));
  const Json list = path ? diagnostics_of(*path) : Json::array();
  std::string id = result_id(list);
  if (params.contains("previousResultId") && params["previousResultId"] == id)
    return Json{{"kind", "unchanged"}, {"resultId", std::move(id)}};
  return Json{{"kind", "full"}, {"resultId", std::move(id)}, {"items", list}};
}

std::expected<Json, ResponseError> Service::workspace_diagnostic(const Json& params,
                                                                 const RequestContext& context) {
  // What the client holds: a file it holds a list for and that has none
  // now is reported empty.
  std::map<std::string, std::string> previous;
  const Json held = params.value("previousResultIds", Json::array());
  if (held.is_array())
    for (const Json& one : held)
      if (one.is_object() && one.value("uri", Json()).is_string() &&
          one.value("value", Json()).is_string())
        previous[one["uri"]] = one["value"];
  std::set<std::string> paths = paths_with_diagnostics();
  for (const auto& [uri, value] : previous)
    if (auto path = path_of(Json(uri))) paths.insert(*path);
  Json items = Json::array();
  for (const std::string& path : paths) {
    if (context.cancelled())
      return std::unexpected(
          ResponseError{error_code::request_cancelled, "the request was cancelled"});
    const Json list = diagnostics_of(path);
    std::string uri = uri_of(path);
    std::string id = result_id(list);
    const Document* doc = server_.documents().find(uri);
    Json version = doc ? Json(doc->version) : Json(nullptr);
    if (const auto it = previous.find(uri); it != previous.end() && it->second == id)
      items.push_back({{"kind", "unchanged"},
                       {"uri", std::move(uri)},
                       {"version", std::move(version)},
                       {"resultId", std::move(id)}});
    else
      items.push_back({{"kind", "full"},
                       {"uri", std::move(uri)},
                       {"version", std::move(version)},
                       {"resultId", std::move(id)},
                       {"items", list}});
  }
  return Json{{"items", std::move(items)}};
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
