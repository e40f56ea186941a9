// The JSON-RPC side of the language server: the lifecycle, the dispatch of
// requests and notifications to handlers registered by method name, and
// the open documents.
//
// The server neither reads nor writes a stream itself: messages are handed
// to it, and what it sends goes to an output function, so that it runs
// without a process in the tests. `serve` ties it to a MessageReader.
//
// Lifecycle: before `initialize`, every request is answered with
// ServerNotInitialized and every notification but `exit` is dropped. After
// `shutdown`, every request is answered with InvalidRequest. `exit` ends the
// server with exit code 0 after `shutdown`, 1 without. A request the client
// cancelled while it waited is answered with RequestCancelled; a handler
// that runs long can ask whether its request was cancelled meanwhile.
//
// The server sends requests of its own too, numbered by it; the client's
// responses to them go to the callback each was sent with, and a response
// to a request the server never sent (or answered already) is logged.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <expected>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "lsp/documents.h"
#include "lsp/positions.h"
#include "lsp/transport.h"

namespace bv::lsp {

// JSON-RPC and protocol error codes.
namespace error_code {
inline constexpr int parse_error = -32700;
inline constexpr int invalid_request = -32600;
inline constexpr int method_not_found = -32601;
inline constexpr int invalid_params = -32602;
inline constexpr int internal_error = -32603;
inline constexpr int server_not_initialized = -32002;
inline constexpr int request_cancelled = -32800;
}  // namespace error_code

struct ResponseError {
  int code = error_code::internal_error;
  std::string message;
};

// What a request handler knows of its request.
class RequestContext {
 public:
  RequestContext(const Json& id, std::function<bool()> cancelled)
      : id_(id), cancelled_(std::move(cancelled)) {}
  const Json& id() const { return id_; }
  // Whether the client has cancelled this request since it arrived.
  bool cancelled() const { return cancelled_(); }

 private:
  const Json& id_;
  std::function<bool()> cancelled_;
};

// A request handler returns the result, or the error to answer with. A
// JSON type error it throws (a parameter of the wrong shape) is answered
// with InvalidParams, any other exception with InternalError.
using RequestHandler =
    std::function<std::expected<Json, ResponseError>(const Json& params, const RequestContext&)>;
using NotificationHandler = std::function<void(const Json& params)>;
// Takes the client's response to a request of the server's: its result, or
// null and the error.
using ResponseHandler = std::function<void(const Json& result, const ResponseError* error)>;

enum class DocumentEvent : uint8_t { opened, changed, saved, closed };

struct ServerInfo {
  std::string name;
  std::string version;
};

enum class ServerState : uint8_t { uninitialized, initialized, shut_down, exited };

class Server {
 public:
  using Output = std::function<void(const Json&)>;
  using Log = std::function<void(std::string_view)>;

  // `output` sends one message to the client; `log` takes one line for the
  // server's own log (standard error).
  Server(ServerInfo info, Output output, Log log);

  // Registers the handler of a method, replacing any before it. The
  // lifecycle methods and the document notifications are the server's own.
  void on_request(std::string method, RequestHandler handler);
  void on_notification(std::string method, NotificationHandler handler);
  // Called after the store has taken an opened, changed, saved or closed
  // document.
  void on_document(std::function<void(std::string_view uri, DocumentEvent)> listener);
  // The capabilities the `initialize` result announces, beside document
  // synchronisation and the position encoding; set before `initialize`.
  Json& extra_capabilities() { return extra_capabilities_; }
  // Called by `initialize` with its parameters and the capabilities it is
  // about to announce, to add those that depend on the client's.
  void on_initialize(std::function<void(const Json& params, Json& capabilities)> listener);

  // Sends a request to the client, from any thread; `on_response`, if any,
  // gets the response on the thread that runs `process`.
  void request(std::string method, Json params, ResponseHandler on_response = {});

  // Takes one incoming message. `$/cancelRequest` is taken at once;
  // anything else waits, in order, for `process`. False for the `exit`
  // notification: a reader reads nothing after it.
  bool receive(Json message);
  // Takes one result of the reader: a message as above, a parse error is
  // answered, other faults are logged. False at `exit` and at the end.
  bool receive(ReadResult result);
  // Tells the server that nothing more will be received.
  void end_input();
  // Waits until a message waits to be handled (true) or the input has ended
  // with none left (false).
  bool wait_for_input();
  // Handles every waiting message in order.
  void process();
  // receive, then process.
  void handle(Json message);

  ServerState state() const { return state_; }
  bool exited() const { return state_ == ServerState::exited; }
  // 0 after `shutdown` then `exit`; 1 otherwise.
  int exit_code() const { return exit_code_; }
  PositionEncoding encoding() const { return encoding_; }
  // The parameters of `initialize` (null before it).
  const Json& initialize_params() const { return initialize_params_; }
  const DocumentStore& documents() const { return documents_; }

 private:
  void dispatch(const Json& message);
  void dispatch_request(const Json& id, const std::string& method, const Json& params);
  void dispatch_notification(const std::string& method, const Json& params);
  Json initialize(const Json& params);
  void respond(const Json& id, Json result);
  void respond_error(const Json& id, int code, std::string_view message);
  void did_open(const Json& params);
  void did_change(const Json& params);
  void did_close(const Json& params);
  void did_save(const Json& params);
  void dispatch_response(const Json& id, const Json& message);
  bool is_cancelled(const std::string& key) const;
  void finish(const std::string& key);

  ServerInfo info_;
  Output output_;
  Log log_;
  std::unordered_map<std::string, RequestHandler> requests_;
  std::unordered_map<std::string, NotificationHandler> notifications_;
  std::function<void(std::string_view, DocumentEvent)> document_listener_;
  std::function<void(const Json&, Json&)> initialize_listener_;
  Json extra_capabilities_ = Json::object();
  Json initialize_params_;
  // Read by the reader's thread too, which answers parse errors.
  std::atomic<ServerState> state_ = ServerState::uninitialized;
  int exit_code_ = 1;
  PositionEncoding encoding_ = PositionEncoding::utf16;
  DocumentStore documents_;
  // The messages received and not yet handled; the ids (as their JSON text)
  // of the requests received and not yet answered, and those of them the
  // client cancelled; the requests of the server's own awaiting their
  // responses, by id. `receive` may run on another thread than `process`,
  // and `request` on any.
  mutable std::mutex mutex_;
  std::condition_variable arrived_;
  bool input_ended_ = false;
  std::deque<Json> waiting_;
  std::unordered_set<std::string> pending_;
  std::unordered_set<std::string> cancelled_;
  int64_t next_request_ = 1;
  std::unordered_map<std::string, ResponseHandler> outgoing_;
};

// The encoding to use of those a client offers (its
// `general.positionEncodings`): UTF-8 if offered, then UTF-16, which every
// client understands when it offers none, then UTF-32.
PositionEncoding choose_encoding(const Json& offered);

// Protocol positions and ranges as JSON. Reading fails (nothing) for a
// value of the wrong shape or a negative number; numbers above 2^32 - 1
// become 2^32 - 1, which clamps like any position past the end.
std::optional<Position> position_from_json(const Json& value);
std::optional<Range> range_from_json(const Json& value);
Json to_json(Position position);
Json to_json(const Range& range);

// Reads messages and hands them to the server until `exit` or the end of
// the input; the exit code. The reader runs on a thread of its own, taking
// messages while the calling thread handles those before them, so that a
// cancellation overtakes the requests it names. It stops after `exit`, so
// nothing is left reading when this returns.
int serve(Server& server, MessageReader& reader);

}  // namespace bv::lsp
