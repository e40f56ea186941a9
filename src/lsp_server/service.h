// brevander's language service on top of the protocol server: the check of
// each workspace folder, the diagnostics it publishes, the quick fixes that
// silence a finding and the hover over a block.
//
// The checks run on a worker thread of the service's own, so that requests
// are answered while a folder is checked. Document events are queued for
// it, the latest text of each file winning over those before it, so a burst
// of keystrokes costs one measure and one pass of the rules. Requests read
// the last snapshot the worker finished.
//
// Beside the findings, a file's diagnostics hold its notes: marker pieces
// that name no rule and the syntax error of a file that does not parse.
// They are published to every client; a client that pulls diagnostics can
// also ask for them, and is asked to pull again when they change. Workspace
// folders come and go at run time, a file belonging to the deepest; the
// check of a folder shows progress where the client can show it.
#pragma once

#include <condition_variable>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <thread>
#include <unordered_map>

#include "common/digest.h"
#include "lsp/server.h"
#include "lsp_server/file_notes.h"
#include "lsp_server/workspace.h"

namespace bv::lsp {

class Service {
 public:
  using Send = std::function<void(const Json&)>;

  // Registers the handlers on `server`, which must outlive the service.
  // `send` sends a notification to the client from the worker thread (the
  // server's own output serves, when it may be called from any thread).
  Service(Server& server, Send send);
  ~Service();
  Service(const Service&) = delete;
  Service& operator=(const Service&) = delete;

  // Waits until the worker has nothing queued and nothing under way.
  void wait_idle();

  // The capabilities the service adds to the `initialize` result.
  static Json capabilities();

  // Called on the worker before each piece of work: a test holds the
  // worker with it to see what is answered meanwhile.
  void set_work_hook(std::function<void()> hook);

 private:
  // An editor's text of a document, and its version.
  struct Edited {
    std::string text;
    int64_t version = 0;
  };
  struct Work {
    std::set<std::string> load;                            // folder roots to check (again)
    std::map<std::string, std::optional<Edited>> measure;  // path -> text, or disk
    std::set<std::string> drop;                            // folder roots removed
  };
  // A progress shown in the client: its title, and whether the client has
  // made the token and the work ended.
  struct Progress {
    std::string title;
    bool created = false, ended = false;
  };

  // Whether the client's capabilities hold `true` at the path of names.
  bool client_can(std::initializer_list<const char*> names) const;
  void on_initialized();
  void on_folders_changed(const Json& params);
  // Adds and removes workspace folders (main thread).
  void change_folders(const std::vector<std::string>& added,
                      const std::vector<std::string>& removed);
  // Asks the client to tell of changed files on disk.
  void register_watchers();
  // The progress tokens shown while `roots` are checked, and their end.
  std::vector<std::string> begin_progress(const std::set<std::string>& roots);
  void end_progress(const std::vector<std::string>& tokens);
  // Forgets a removed folder and clears its diagnostics (worker).
  void drop_folder(const std::string& root);
  // Makes again the notes of a folder's files that `work` loaded or
  // measured, before its snapshot is published (worker).
  void update_notes(const std::string& root, const Snapshot& snapshot, const Work& work);
  void on_document(std::string_view uri, DocumentEvent event);
  void on_watched_files(const Json& params);
  std::expected<Json, ResponseError> code_actions(const Json& params);
  std::expected<Json, ResponseError> hover(const Json& params);
  std::expected<Json, ResponseError> document_diagnostic(const Json& params);
  std::expected<Json, ResponseError> workspace_diagnostic(const Json& params,
                                                          const RequestContext& context);

  // The diagnostics of one file as last published for it (main thread):
  // the findings' and the notes'.
  Json diagnostics_of(const std::string& path) const;
  // The paths with any diagnostics, in every folder.
  std::set<std::string> paths_with_diagnostics() const;
  using NotesMap = std::map<std::string, FileNotes, std::less<>>;

  void enqueue(const std::function<void(Work&)>& add);
  // Adds to `work` a check of the folder at `root` and a measure of every
  // open document in it from the editor's text: the check reads the disk,
  // and what the editor holds must win over it. On the server's thread.
  void add_load(Work& work, const std::string& root) const;
  void run();
  void do_work(Work work);
  // Publishes the diagnostics of `files` of the snapshot (indices into its
  // files), or of every file with `all`, when they changed, and clears those
  // that lost theirs. The first `measured` of `files`, measured again from
  // an editor's text or the disk, are published even when unchanged.
  void publish(const std::string& root, const Snapshot& snapshot, std::span<const uint32_t> files,
               size_t measured, bool all);
  void publish_config_error(const std::string& root, const CheckError& error);
  // Publishes the diagnostics of one URI (an empty list clears them), with
  // the document version they were made from when there is one. On the
  // worker's thread.
  void send_diagnostics(const std::string& uri, Json list, std::optional<int64_t> version);

  // The snapshot of the folder holding `path` (the deepest), or null.
  std::shared_ptr<const Snapshot> snapshot_for(std::string_view path) const;
  // The root of the folder holding `path`, if any.
  std::optional<std::string> root_for(std::string_view path) const;
  // The text of a file: the editor's if open, else the disk's.
  std::optional<std::string> text_of(const std::string& path) const;

  Server& server_;
  Send send_;
  PositionEncoding encoding_ = PositionEncoding::utf16;
  // What the client can do, set once before any work is queued.
  bool can_progress_ = false;
  bool can_pull_ = false, can_refresh_ = false;

  // Shared with the worker.
  mutable std::mutex mutex_;
  std::condition_variable wake_, idle_;
  Work queued_;
  bool busy_ = false, stop_ = false;
  std::function<void()> work_hook_;
  std::vector<std::string> roots_;
  std::map<std::string, std::shared_ptr<const Snapshot>> snapshots_;
  std::map<std::string, std::shared_ptr<const NotesMap>> shared_notes_;

  // The worker's own.
  std::map<std::string, Folder> folders_;
  // Per folder, per URI with diagnostics: a digest of what was published,
  // to tell which files changed and which to clear.
  std::map<std::string, std::unordered_map<std::string, Digest>> published_;
  // Per folder, per path with any: the files' notes.
  std::map<std::string, NotesMap> notes_;
  // Lists published or cleared: a pulling client is told to pull again
  // when this moves.
  uint64_t publishes_ = 0;

  // Shared between the worker, which begins and ends progress, and the
  // thread that takes the client's responses.
  std::mutex progress_mutex_;
  std::map<std::string, Progress> progress_;
  uint64_t next_token_ = 1;

  std::thread worker_;
};

}  // namespace bv::lsp
