#include "lsp/server.h"

#include <limits>
#include <thread>
#include <utility>
#include <vector>

namespace bv::lsp {

namespace {

// The key of a request id: its JSON text, so that 1 and "1" differ.
std::string id_key(const Json& id) { return id.dump(); }

bool valid_id(const Json& id) { return id.is_string() || id.is_number_integer(); }

const Json kNull;

const Json& member(const Json& object, std::string_view name) {
  if (!object.is_object()) return kNull;
  const auto it = object.find(name);
  return it == object.end() ? kNull : *it;
}

bool valid_params(const Json& params) {
  return params.is_null() || params.is_object() || params.is_array();
}

// The `exit` notification, well formed: the last message a reader reads.
bool is_exit(const Json& message) {
  return message.is_object() && member(message, "jsonrpc") == "2.0" &&
         member(message, "method") == "exit" && !message.contains("id") &&
         valid_params(member(message, "params"));
}

std::optional<uint32_t> coordinate(const Json& value) {
  if (value.is_number_unsigned()) {
    const auto n = value.get<uint64_t>();
    return static_cast<uint32_t>(std::min<uint64_t>(n, std::numeric_limits<uint32_t>::max()));
  }
  if (value.is_number_integer()) {
    const auto n = value.get<int64_t>();
    if (n < 0) return std::nullopt;
    return static_cast<uint32_t>(std::min<int64_t>(n, std::numeric_limits<uint32_t>::max()));
  }
  return std::nullopt;
}

}  // namespace

std::optional<Position> position_from_json(const Json& value) {
  const auto line = coordinate(member(value, "line"));
  const auto character = coordinate(member(value, "character"));
  if (!line || !character) return std::nullopt;
  return Position{*line, *character};
}

std::optional<Range> range_from_json(const Json& value) {
  const auto start = position_from_json(member(value, "start"));
  const auto end = position_from_json(member(value, "end"));
  if (!start || !end) return std::nullopt;
  return Range{*start, *end};
}

Json to_json(Position position) {
  return {{"line", position.line}, {"character", position.character}};
}

Json to_json(const Range& range) {
  return {{"start", to_json(range.start)}, {"end", to_json(range.end)}};
}

PositionEncoding choose_encoding(const Json& offered) {
  if (!offered.is_array() || offered.empty()) return PositionEncoding::utf16;
  bool utf16 = false;
  bool utf32 = false;
  for (const Json& name : offered) {
    if (!name.is_string()) continue;
    const auto encoding = encoding_from_name(name.get_ref<const std::string&>());
    if (encoding == PositionEncoding::utf8) return PositionEncoding::utf8;
    utf16 = utf16 || encoding == PositionEncoding::utf16;
    utf32 = utf32 || encoding == PositionEncoding::utf32;
  }
  if (utf16 || !utf32) return PositionEncoding::utf16;
  return PositionEncoding::utf32;
}

Server::Server(ServerInfo info, Output output, Log log)
    : info_(std::move(info)), output_(std::move(output)), log_(std::move(log)) {
  if (!log_) log_ = [](std::string_view) {};
  notifications_["textDocument/didOpen"] = [this](const Json& p) { did_open(p); };
  notifications_["textDocument/didChange"] = [this](const Json& p) { did_change(p); };
  notifications_["textDocument/didClose"] = [this](const Json& p) { did_close(p); };
  notifications_["textDocument/didSave"] = [this](const Json& p) { did_save(p); };
}

void Server::on_request(std::string method, RequestHandler handler) {
  requests_.insert_or_assign(std::move(method), std::move(handler));
}

void Server::on_notification(std::string method, NotificationHandler handler) {
  notifications_.insert_or_assign(std::move(method), std::move(handler));
}

void Server::on_document(std::function<void(std::string_view, DocumentEvent)> listener) {
  document_listener_ = std::move(listener);
}

void Server::on_initialize(std::function<void(const Json&, Json&)> listener) {
  initialize_listener_ = std::move(listener);
}

void Server::request(std::string method, Json params, ResponseHandler on_response) {
  Json id;
  {
    const std::lock_guard lock(mutex_);
    id = next_request_++;
    outgoing_.emplace(id_key(id), std::move(on_response));
  }
  output_({{"jsonrpc", "2.0"}, {"id", id}, {"method", std::move(method)}, {"params", params}});
}

bool Server::receive(Json message) {
  const Json& method = member(message, "method");
  const Json& id = member(message, "id");
  const bool last = is_exit(message);
  {
    const std::lock_guard lock(mutex_);
    if (method == "$/cancelRequest") {
      // Only a request still waiting or running can be cancelled; the id of
      // one answered already is not kept.
      const Json& cancelled = member(member(message, "params"), "id");
      if (valid_id(cancelled)) {
        std::string key = id_key(cancelled);
        if (pending_.contains(key)) cancelled_.insert(std::move(key));
      }
      return true;
    }
    if (method.is_string() && valid_id(id)) pending_.insert(id_key(id));
    waiting_.push_back(std::move(message));
  }
  arrived_.notify_all();
  return !last;
}

bool Server::receive(ReadResult result) {
  switch (result.status) {
    case ReadStatus::message: return receive(std::move(result.message));
    case ReadStatus::parse_error:
      log_("parse error: " + result.error);
      if (!exited()) respond_error(nullptr, error_code::parse_error, result.error);
      return true;
    case ReadStatus::header_error:
    case ReadStatus::too_large: log_("message dropped: " + result.error); return true;
    case ReadStatus::end: return false;
  }
  return false;
}

void Server::end_input() {
  {
    const std::lock_guard lock(mutex_);
    input_ended_ = true;
  }
  arrived_.notify_all();
}

bool Server::wait_for_input() {
  std::unique_lock lock(mutex_);
  arrived_.wait(lock, [this] { return input_ended_ || !waiting_.empty(); });
  return !waiting_.empty();
}

void Server::process() {
  for (;;) {
    Json message;
    {
      const std::lock_guard lock(mutex_);
      if (waiting_.empty()) return;
      message = std::move(waiting_.front());
      waiting_.pop_front();
    }
    dispatch(message);
  }
}

void Server::handle(Json message) {
  receive(std::move(message));
  process();
}

bool Server::is_cancelled(const std::string& key) const {
  const std::lock_guard lock(mutex_);
  return cancelled_.contains(key);
}

void Server::finish(const std::string& key) {
  const std::lock_guard lock(mutex_);
  pending_.erase(key);
  cancelled_.erase(key);
}

void Server::respond(const Json& id, Json result) {
  output_({{"jsonrpc", "2.0"}, {"id", id}, {"result", std::move(result)}});
}

void Server::respond_error(const Json& id, int code, std::string_view message) {
  output_({{"jsonrpc", "2.0"}, {"id", id}, {"error", {{"code", code}, {"message", message}}}});
}

void Server::dispatch(const Json& message) {
  if (exited()) return;
  const Json& id = member(message, "id");
  const Json& method = member(message, "method");
  const Json& params = member(message, "params");
  const bool has_id = message.is_object() && message.contains("id");
  if (!message.is_object() || member(message, "jsonrpc") != "2.0") {
    respond_error(valid_id(id) ? id : kNull, error_code::invalid_request,
                  "not a JSON-RPC 2.0 message");
    if (valid_id(id)) finish(id_key(id));
    return;
  }
  if (!message.contains("method")) {
    if (has_id && (message.contains("result") || message.contains("error"))) {
      dispatch_response(id, message);
      return;
    }
    respond_error(kNull, error_code::invalid_request, "a message needs a method");
    return;
  }
  if (!method.is_string() || (has_id && !valid_id(id)) || !valid_params(params)) {
    respond_error(valid_id(id) ? id : kNull, error_code::invalid_request, "malformed message");
    if (valid_id(id)) finish(id_key(id));
    return;
  }
  const auto& name = method.get_ref<const std::string&>();
  if (has_id) {
    dispatch_request(id, name, params);
  } else {
    dispatch_notification(name, params);
  }
}

void Server::dispatch_response(const Json& id, const Json& message) {
  ResponseHandler handler;
  {
    const std::lock_guard lock(mutex_);
    const auto it = outgoing_.find(id_key(id));
    if (it == outgoing_.end()) {
      log_("response to an unknown request: " + id_key(id));
      return;
    }
    handler = std::move(it->second);
    outgoing_.erase(it);
  }
  const Json& error = member(message, "error");
  if (!error.is_null()) {
    ResponseError fault{error_code::internal_error, error.dump()};
    if (const Json& code = member(error, "code"); code.is_number_integer())
      fault.code = code.get<int>();
    if (const Json& text = member(error, "message"); text.is_string())
      fault.message = text.get<std::string>();
    log_("request " + id_key(id) + " failed: " + fault.message);
    if (handler) handler(kNull, &fault);
  } else if (handler) {
    handler(member(message, "result"), nullptr);
  }
}

void Server::dispatch_request(const Json& id, const std::string& method, const Json& params) {
  const std::string key = id_key(id);
  if (state_ == ServerState::uninitialized && method != "initialize") {
    respond_error(id, error_code::server_not_initialized, "the server is not initialized yet");
  } else if (state_ == ServerState::shut_down) {
    respond_error(id, error_code::invalid_request, "the server is shut down");
  } else if (is_cancelled(key)) {
    respond_error(id, error_code::request_cancelled, "the request was cancelled");
  } else if (method == "initialize") {
    if (state_ != ServerState::uninitialized) {
      respond_error(id, error_code::invalid_request, "initialize may be sent only once");
    } else {
      respond(id, initialize(params));
      state_ = ServerState::initialized;
    }
  } else if (method == "shutdown") {
    state_ = ServerState::shut_down;
    respond(id, nullptr);
  } else if (const auto it = requests_.find(method); it == requests_.end()) {
    respond_error(id, error_code::method_not_found, "unknown method: " + method);
  } else {
    const RequestContext context(id, [this, &key] { return is_cancelled(key); });
    try {
      auto answer = it->second(params, context);
      if (answer) {
        respond(id, std::move(*answer));
      } else {
        respond_error(id, answer.error().code, answer.error().message);
      }
    } catch (const Json::exception& e) {
      respond_error(id, error_code::invalid_params, e.what());
    } catch (const std::exception& e) {
      respond_error(id, error_code::internal_error, e.what());
    }
  }
  finish(key);
}

void Server::dispatch_notification(const std::string& method, const Json& params) {
  if (method == "exit") {
    exit_code_ = state_ == ServerState::shut_down ? 0 : 1;
    state_ = ServerState::exited;
    return;
  }
  // Before `initialize` and after `shutdown`, only `exit` counts.
  if (state_ != ServerState::initialized) return;
  if (method == "initialized" && !notifications_.contains(method)) return;
  const auto it = notifications_.find(method);
  if (it == notifications_.end()) {
    // "$/" notifications may be ignored without a word.
    if (!method.starts_with("$/")) log_("unhandled notification: " + method);
    return;
  }
  try {
    it->second(params);
  } catch (const std::exception& e) {
    log_(method + ": " + e.what());
  }
}

Json Server::initialize(const Json& params) {
  initialize_params_ = params;
  encoding_ = choose_encoding(
      member(member(member(params, "capabilities"), "general"), "positionEncodings"));
  Json capabilities = extra_capabilities_;
  if (initialize_listener_) initialize_listener_(params, capabilities);
  capabilities["positionEncoding"] = encoding_name(encoding_);
  capabilities["textDocumentSync"] = {
      {"openClose", true},
      // Incremental: each change names the range it replaces.
      {"change", 2},
      {"save", {{"includeText", false}}},
  };
  return {{"capabilities", std::move(capabilities)},
          {"serverInfo", {{"name", info_.name}, {"version", info_.version}}}};
}

void Server::did_open(const Json& params) {
  const Json& document = member(params, "textDocument");
  const Json& uri = member(document, "uri");
  const Json& text = member(document, "text");
  const Json& version = member(document, "version");
  if (!uri.is_string() || !text.is_string() || !version.is_number_integer()) {
    log_("textDocument/didOpen: malformed parameters");
    return;
  }
  const auto& name = uri.get_ref<const std::string&>();
  documents_.open(name, text.get<std::string>(), version.get<int64_t>());
  if (document_listener_) document_listener_(name, DocumentEvent::opened);
}

void Server::did_change(const Json& params) {
  const Json& document = member(params, "textDocument");
  const Json& uri = member(document, "uri");
  const Json& version = member(document, "version");
  const Json& changes = member(params, "contentChanges");
  if (!uri.is_string() || !version.is_number_integer() || !changes.is_array()) {
    log_("textDocument/didChange: malformed parameters");
    return;
  }
  std::vector<ContentChange> parsed;
  parsed.reserve(changes.size());
  for (const Json& change : changes) {
    const Json& text = member(change, "text");
    if (!text.is_string()) {
      log_("textDocument/didChange: a change without text");
      return;
    }
    ContentChange c{std::nullopt, text.get<std::string>()};
    if (const Json& range = member(change, "range"); !range.is_null()) {
      c.range = range_from_json(range);
      if (!c.range) {
        log_("textDocument/didChange: malformed range");
        return;
      }
    }
    parsed.push_back(std::move(c));
  }
  const auto& name = uri.get_ref<const std::string&>();
  const auto applied = documents_.change(name, version.get<int64_t>(), parsed, encoding_);
  if (!applied) {
    log_("textDocument/didChange: " + name + ": " +
         std::string(document_error_text(applied.error())));
    return;
  }
  if (document_listener_) document_listener_(name, DocumentEvent::changed);
}

void Server::did_close(const Json& params) {
  const Json& uri = member(member(params, "textDocument"), "uri");
  if (!uri.is_string()) {
    log_("textDocument/didClose: malformed parameters");
    return;
  }
  const auto& name = uri.get_ref<const std::string&>();
  if (const auto closed = documents_.close(name); !closed) {
    log_("textDocument/didClose: " + name + ": " +
         std::string(document_error_text(closed.error())));
    return;
  }
  if (document_listener_) document_listener_(name, DocumentEvent::closed);
}

void Server::did_save(const Json& params) {
  const Json& uri = member(member(params, "textDocument"), "uri");
  if (!uri.is_string()) {
    log_("textDocument/didSave: malformed parameters");
    return;
  }
  if (document_listener_)
    document_listener_(uri.get_ref<const std::string&>(), DocumentEvent::saved);
}

int serve(Server& server, MessageReader& reader) {
  std::thread reading([&server, &reader] {
    while (server.receive(reader.next())) {
    }
    server.end_input();
  });
  // Whatever follows `exit` in the queue is dropped by the server.
  while (server.wait_for_input()) server.process();
  reading.join();
  return server.exit_code();
}

}  // namespace bv::lsp
