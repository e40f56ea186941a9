#include "lsp/server.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace bv::lsp {
namespace {

// A server whose output and log are kept for the test to read.
class ServerTest : public testing::Test {
 protected:
  ServerTest()
      : server_(
            {"brevander", "9.9.9"}, [this](const Json& m) { sent_.push_back(m); },
            [this](std::string_view line) { log_.emplace_back(line); }) {}

  static Json request(Json id, std::string method, Json params = Json::object()) {
    return {{"jsonrpc", "2.0"},
            {"id", std::move(id)},
            {"method", std::move(method)},
            {"params", std::move(params)}};
  }
  static Json notification(std::string method, Json params = Json::object()) {
    return {{"jsonrpc", "2.0"}, {"method", std::move(method)}, {"params", std::move(params)}};
  }
  // Sends a message and returns what the server sent in answer.
  std::vector<Json> exchange(Json message) {
    sent_.clear();
    server_.handle(std::move(message));
    return sent_;
  }
  // The one answer to a request.
  Json answer(Json message) {
    const std::vector<Json> out = exchange(std::move(message));
    EXPECT_EQ(out.size(), 1u);
    return out.empty() ? Json() : out[0];
  }
  static int code(const Json& response) { return response["error"].value("code", 0); }
  void initialize(const Json& offered = nullptr) {
    Json params = {{"processId", nullptr}, {"capabilities", Json::object()}};
    if (!offered.is_null()) params["capabilities"]["general"]["positionEncodings"] = offered;
    ASSERT_TRUE(answer(request(0, "initialize", params)).contains("result"));
    EXPECT_TRUE(exchange(notification("initialized")).empty());
  }

  Server server_;
  std::vector<Json> sent_;
  std::vector<std::string> log_;
};

TEST_F(ServerTest, BeforeInitializeRequestsFailAndNotificationsDrop) {
  const Json r = answer(request(1, "textDocument/hover"));
  EXPECT_EQ(r["id"], 1);
  EXPECT_EQ(code(r), error_code::server_not_initialized);
  EXPECT_EQ(code(answer(request("s", "shutdown"))), error_code::server_not_initialized);
  EXPECT_TRUE(exchange(notification("textDocument/didOpen", {{"textDocument",
                                                              {{"uri", "file:///a.py"},
                                                               {"languageId", "python"},
                                                               {"version", 1},
                                                               {"text", "x"}}}}))
                  .empty());
  EXPECT_EQ(server_.documents().size(), 0u);
  EXPECT_EQ(server_.state(), ServerState::uninitialized);
}

TEST_F(ServerTest, InitializeResultShape) {
  const Json r = answer(request(1, "initialize", {{"capabilities", Json::object()}}));
  EXPECT_EQ(r["jsonrpc"], "2.0");
  EXPECT_EQ(r["id"], 1);
  const Json& caps = r["result"]["capabilities"];
  EXPECT_EQ(caps["positionEncoding"], "utf-16");
  EXPECT_EQ(caps["textDocumentSync"],
            Json::parse(R"({"openClose":true,"change":2,"save":{"includeText":false}})"));
  EXPECT_EQ(r["result"]["serverInfo"], Json::parse(R"({"name":"brevander","version":"9.9.9"})"));
  // Only once.
  EXPECT_EQ(code(answer(request(2, "initialize"))), error_code::invalid_request);
}

TEST_F(ServerTest, ExtraCapabilitiesAreAnnounced) {
  server_.extra_capabilities()["hoverProvider"] = true;
  const Json r = answer(request(1, "initialize"));
  EXPECT_EQ(r["result"]["capabilities"]["hoverProvider"], true);
  EXPECT_EQ(r["result"]["capabilities"]["textDocumentSync"]["change"], 2);
}

TEST(ChooseEncoding, PrefersUtf8ThenUtf16) {
  const std::pair<const char*, PositionEncoding> cases[] = {
      {"null", PositionEncoding::utf16},
      {"[]", PositionEncoding::utf16},
      {R"(["utf-16"])", PositionEncoding::utf16},
      {R"(["utf-16","utf-8"])", PositionEncoding::utf8},
      {R"(["utf-32","utf-16"])", PositionEncoding::utf16},
      {R"(["utf-32"])", PositionEncoding::utf32},
      {R"(["latin-1", 8])", PositionEncoding::utf16},
      {R"("utf-8")", PositionEncoding::utf16},
  };
  for (const auto& [offered, expected] : cases) {
    EXPECT_EQ(choose_encoding(Json::parse(offered)), expected) << offered;
  }
}

TEST_F(ServerTest, ShutdownThenExitIsCodeZero) {
  initialize();
  const Json r = answer(request(5, "shutdown"));
  EXPECT_TRUE(r["result"].is_null());
  EXPECT_TRUE(r.contains("result"));
  EXPECT_EQ(code(answer(request(6, "textDocument/hover"))), error_code::invalid_request);
  EXPECT_EQ(code(answer(request(7, "shutdown"))), error_code::invalid_request);
  EXPECT_FALSE(server_.exited());
  EXPECT_TRUE(exchange(notification("exit")).empty());
  EXPECT_TRUE(server_.exited());
  EXPECT_EQ(server_.exit_code(), 0);
  // Nothing is answered after exit.
  EXPECT_TRUE(exchange(request(8, "initialize")).empty());
}

TEST_F(ServerTest, ExitWithoutShutdownIsCodeOne) {
  initialize();
  exchange(notification("exit"));
  EXPECT_TRUE(server_.exited());
  EXPECT_EQ(server_.exit_code(), 1);
}

TEST_F(ServerTest, ExitBeforeInitializeIsCodeOne) {
  exchange(notification("exit"));
  EXPECT_TRUE(server_.exited());
  EXPECT_EQ(server_.exit_code(), 1);
}

TEST_F(ServerTest, UnknownMethodsAndNotifications) {
  initialize();
  EXPECT_EQ(code(answer(request(1, "no/such"))), error_code::method_not_found);
  EXPECT_EQ(code(answer(request(2, "$/no/such"))), error_code::method_not_found);
  EXPECT_TRUE(exchange(notification("$/setTrace", {{"value", "off"}})).empty());
  EXPECT_TRUE(log_.empty());
  EXPECT_TRUE(exchange(notification("no/such")).empty());
  ASSERT_EQ(log_.size(), 1u);
  EXPECT_NE(log_[0].find("no/such"), std::string::npos);
}

TEST_F(ServerTest, MalformedMessagesAreInvalidRequests) {
  initialize();
  const char* cases[] = {
      "[]",
      "42",
      R"({"id":1,"method":"x"})",
      R"({"jsonrpc":"1.0","id":1,"method":"x"})",
      R"({"jsonrpc":"2.0","id":1.5,"method":"x"})",
      R"({"jsonrpc":"2.0","id":[1],"method":"x"})",
      R"({"jsonrpc":"2.0","id":1,"method":7})",
      R"({"jsonrpc":"2.0","id":1,"method":"x","params":"text"})",
      R"({"jsonrpc":"2.0"})",
  };
  for (const char* text : cases) {
    const Json r = answer(Json::parse(text));
    EXPECT_EQ(code(r), error_code::invalid_request) << text;
    const Json message = Json::parse(text);
    const bool usable_id = message.is_object() && message.contains("id") &&
                           (message["id"].is_number_integer() || message["id"].is_string());
    EXPECT_EQ(r["id"], usable_id ? message["id"] : Json()) << text;
  }
  // A response to a request the server never sent is only logged.
  EXPECT_TRUE(exchange(Json::parse(R"({"jsonrpc":"2.0","id":3,"result":null})")).empty());
}

TEST_F(ServerTest, ReaderFaults) {
  sent_.clear();
  server_.receive(ReadResult{ReadStatus::parse_error, {}, "bad"});
  ASSERT_EQ(sent_.size(), 1u);
  EXPECT_EQ(code(sent_[0]), error_code::parse_error);
  EXPECT_TRUE(sent_[0]["id"].is_null());
  EXPECT_TRUE(sent_[0].contains("id"));
  server_.receive(ReadResult{ReadStatus::header_error, {}, "duplicate Content-Length"});
  server_.receive(ReadResult{ReadStatus::too_large, {}, "too big"});
  EXPECT_EQ(sent_.size(), 1u);
  EXPECT_EQ(log_.size(), 3u);
}

TEST_F(ServerTest, HandlersAnswerAndTheirFaultsBecomeErrors) {
  server_.on_request("echo", [](const Json& params, const RequestContext& context) {
    return std::expected<Json, ResponseError>(Json{{"params", params}, {"id", context.id()}});
  });
  server_.on_request("refuse", [](const Json&, const RequestContext&) {
    return std::expected<Json, ResponseError>(std::unexpected(ResponseError{-32099, "no"}));
  });
  server_.on_request("typed", [](const Json& params, const RequestContext&) {
    return std::expected<Json, ResponseError>(params.at("n").get<int>() + 1);
  });
  server_.on_request("throws",
                     [](const Json&, const RequestContext&) -> std::expected<Json, ResponseError> {
                       throw std::runtime_error("boom");
                     });
  initialize();
  EXPECT_EQ(answer(request("a", "echo", {{"k", 1}}))["result"],
            Json::parse(R"({"params":{"k":1},"id":"a"})"));
  EXPECT_EQ(code(answer(request(1, "refuse"))), -32099);
  EXPECT_EQ(answer(request(2, "typed", {{"n", 4}}))["result"], 5);
  EXPECT_EQ(code(answer(request(3, "typed", {{"n", "four"}}))), error_code::invalid_params);
  EXPECT_EQ(code(answer(request(4, "typed"))), error_code::invalid_params);
  EXPECT_EQ(code(answer(request(5, "throws"))), error_code::internal_error);
}

TEST_F(ServerTest, CancelledWhileWaiting) {
  int runs = 0;
  server_.on_request("slow", [&runs](const Json&, const RequestContext&) {
    ++runs;
    return std::expected<Json, ResponseError>(1);
  });
  initialize();
  sent_.clear();
  server_.receive(request(7, "slow"));
  server_.receive(request("7", "slow"));
  server_.receive(notification("$/cancelRequest", {{"id", 7}}));
  // An id that is not waiting is not kept: a later request with it runs.
  server_.receive(notification("$/cancelRequest", {{"id", 99}}));
  server_.process();
  ASSERT_EQ(sent_.size(), 2u);
  EXPECT_EQ(sent_[0]["id"], 7);
  EXPECT_EQ(code(sent_[0]), error_code::request_cancelled);
  EXPECT_EQ(sent_[1]["id"], "7");
  EXPECT_EQ(sent_[1]["result"], 1);
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(answer(request(99, "slow"))["result"], 1);
  // Nor is the id of an answered request: the same id may come again.
  EXPECT_EQ(answer(request(7, "slow"))["result"], 1);
}

TEST_F(ServerTest, HandlerSeesACancellationThatArrivesWhileItRuns) {
  server_.on_request("long", [this](const Json&, const RequestContext& context) {
    EXPECT_FALSE(context.cancelled());
    // The reader (another thread in the program) takes the cancellation.
    server_.receive(notification("$/cancelRequest", {{"id", context.id()}}));
    if (context.cancelled()) {
      return std::expected<Json, ResponseError>(
          std::unexpected(ResponseError{error_code::request_cancelled, "cancelled"}));
    }
    return std::expected<Json, ResponseError>(1);
  });
  initialize();
  EXPECT_EQ(code(answer(request(1, "long"))), error_code::request_cancelled);
}

TEST_F(ServerTest, RequestsOfItsOwnTakeTheirResponses) {
  initialize();
  std::vector<std::string> got;
  sent_.clear();
  server_.request(
      "client/registerCapability", {{"registrations", Json::array()}},
      [&got](const Json& result, const ResponseError* error) {
        got.push_back(error ? "error " + std::to_string(error->code) + " " + error->message
                            : "result " + result.dump());
      });
  server_.request("window/workDoneProgress/create", {{"token", "t"}},
                  [&got](const Json& result, const ResponseError* error) {
                    got.push_back(error ? "error " + error->message : "result " + result.dump());
                  });
  server_.request("workspace/diagnostic/refresh", nullptr);
  ASSERT_EQ(sent_.size(), 3u);
  EXPECT_EQ(sent_[0]["method"], "client/registerCapability");
  EXPECT_EQ(sent_[0]["params"], Json::parse(R"({"registrations":[]})"));
  EXPECT_EQ(sent_[1]["method"], "window/workDoneProgress/create");
  EXPECT_NE(sent_[0]["id"], sent_[1]["id"]);
  EXPECT_NE(sent_[1]["id"], sent_[2]["id"]);
  const Json first = sent_[0]["id"], second = sent_[1]["id"], third = sent_[2]["id"];

  // Answered out of order, one with an error; none is taken for a request
  // of the client's, and nothing is sent in reply.
  EXPECT_TRUE(exchange({{"jsonrpc", "2.0"},
                        {"id", second},
                        {"error", {{"code", -32603}, {"message", "no window"}}}})
                  .empty());
  EXPECT_TRUE(exchange({{"jsonrpc", "2.0"}, {"id", first}, {"result", nullptr}}).empty());
  EXPECT_TRUE(exchange({{"jsonrpc", "2.0"}, {"id", third}, {"result", nullptr}}).empty());
  EXPECT_EQ(got, (std::vector<std::string>{"error no window", "result null"}));

  // A response answered already, or with an id never sent, is logged and
  // dropped.
  log_.clear();
  EXPECT_TRUE(exchange({{"jsonrpc", "2.0"}, {"id", first}, {"result", 1}}).empty());
  EXPECT_TRUE(exchange({{"jsonrpc", "2.0"}, {"id", "nobody"}, {"result", 1}}).empty());
  EXPECT_EQ(got.size(), 2u);
  ASSERT_EQ(log_.size(), 2u);
  EXPECT_NE(log_[1].find("nobody"), std::string::npos) << log_[1];
}

Json did_open(const std::string& uri, const std::string& text) {
  return {{"jsonrpc", "2.0"},
          {"method", "textDocument/didOpen"},
          {"params",
           {{"textDocument",
             {{"uri", uri}, {"languageId", "python"}, {"version", 1}, {"text", text}}}}}};
}

Json did_change(const std::string& uri, int version, uint32_t from, uint32_t to,
                const std::string& text) {
  const Json range = {{"start", {{"line", 0}, {"character", from}}},
                      {"end", {{"line", 0}, {"character", to}}}};
  return {{"jsonrpc", "2.0"},
          {"method", "textDocument/didChange"},
          {"params",
           {{"textDocument", {{"uri", uri}, {"version", version}}},
            {"contentChanges", {{{"range", range}, {"text", text}}}}}}};
}

TEST_F(ServerTest, DocumentSynchronisationInTheNegotiatedEncoding) {
  std::vector<std::pair<std::string, DocumentEvent>> events;
  server_.on_document(
      [&events](std::string_view uri, DocumentEvent e) { events.emplace_back(uri, e); });
  initialize(Json::array({"utf-8", "utf-16"}));
  EXPECT_EQ(server_.encoding(), PositionEncoding::utf8);
  const std::string uri = "file:///a.py";
  exchange(did_open(uri, "\U0001F600ab"));
  // Column 5 is after the emoji's four bytes and "a"; column 2 falls
  // inside the emoji, which means its start.
  exchange(did_change(uri, 2, 5, 5, "!"));
  EXPECT_EQ(server_.documents().find(uri)->text, "\U0001F600a!b");
  exchange(did_change(uri, 3, 2, 2, "<"));
  EXPECT_EQ(server_.documents().find(uri)->text, "<\U0001F600a!b");
  EXPECT_EQ(server_.documents().find(uri)->version, 3);
  exchange(notification("textDocument/didSave", {{"textDocument", {{"uri", uri}}}}));
  exchange(notification("textDocument/didClose", {{"textDocument", {{"uri", uri}}}}));
  EXPECT_EQ(server_.documents().find(uri), nullptr);
  const std::vector<std::pair<std::string, DocumentEvent>> expected = {
      {uri, DocumentEvent::opened}, {uri, DocumentEvent::changed}, {uri, DocumentEvent::changed},
      {uri, DocumentEvent::saved},  {uri, DocumentEvent::closed},
  };
  EXPECT_EQ(events, expected);
  EXPECT_TRUE(log_.empty());
}

TEST_F(ServerTest, Utf16IsTheDefaultEncoding) {
  initialize();
  EXPECT_EQ(server_.encoding(), PositionEncoding::utf16);
  const std::string uri = "file:///a.py";
  exchange(did_open(uri, "\U0001F600ab"));
  // Column 3 is after the surrogate pair and "a".
  exchange(did_change(uri, 2, 3, 3, "!"));
  EXPECT_EQ(server_.documents().find(uri)->text, "\U0001F600a!b");
}

TEST_F(ServerTest, BadDocumentNotificationsAreLoggedNotFatal) {
  initialize();
  const Json cases[] = {
      notification("textDocument/didChange",
                   {{"textDocument", {{"uri", "file:///none.py"}, {"version", 2}}},
                    {"contentChanges", {{{"text", "x"}}}}}),
      notification("textDocument/didOpen", {{"textDocument", {{"uri", 5}}}}),
      notification("textDocument/didClose", {{"textDocument", {{"uri", "file:///none.py"}}}}),
      notification("textDocument/didChange",
                   {{"textDocument", {{"uri", "file:///none.py"}, {"version", 2}}},
                    {"contentChanges",
                     {{{"range", {{"start", {{"line", -1}, {"character", 0}}}}}, {"text", "x"}}}}}),
  };
  for (const Json& n : cases) {
    log_.clear();
    EXPECT_TRUE(exchange(n).empty());
    EXPECT_EQ(log_.size(), 1u) << n.dump();
  }
  EXPECT_EQ(server_.documents().size(), 0u);
}

// Feeds framed bytes through the reader into the server.
class StringSource final : public ByteSource {
 public:
  explicit StringSource(std::string data) : data_(std::move(data)) {}
  size_t read(char* buffer, size_t size) override {
    const size_t n = std::min(size, data_.size() - pos_);
    std::copy_n(data_.data() + pos_, n, buffer);
    pos_ += n;
    return n;
  }

 private:
  std::string data_;
  size_t pos_ = 0;
};

TEST(Serve, WholeSessionsFromBytes) {
  const auto frame = [](const char* body) { return frame_message(Json::parse(body)); };
  const std::string init = frame(R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{}})");
  const std::string shutdown = frame(R"({"jsonrpc":"2.0","id":2,"method":"shutdown"})");
  const std::string exit = frame(R"({"jsonrpc":"2.0","method":"exit"})");
  struct Case {
    const char* name;
    std::string input;
    int exit_code;
    size_t answers;
  };
  const Case cases[] = {
      {"clean", init + shutdown + exit + init, 0, 2},
      {"input ends without exit", init + shutdown, 1, 2},
      {"a parse error on the way", init + "Content-Length: 3\r\n\r\n{{{" + shutdown + exit, 0, 3},
  };
  for (const Case& c : cases) {
    std::vector<Json> out;
    Server server({"b", "1"}, [&out](const Json& m) { out.push_back(m); }, {});
    StringSource source(c.input);
    MessageReader reader(source);
    EXPECT_EQ(serve(server, reader), c.exit_code) << c.name;
    EXPECT_EQ(out.size(), c.answers) << c.name;
  }
}

// The reader goes on while a request is handled: the cancellation after a
// long request reaches it while it runs, and nothing after `exit` is read.
TEST(Serve, ACancellationReachesTheRequestBeforeIt) {
  const auto frame = [](const Json& body) { return frame_message(body); };
  const Json cancel = {{"jsonrpc", "2.0"}, {"method", "$/cancelRequest"}, {"params", {{"id", 2}}}};
  const std::string input =
      frame({{"jsonrpc", "2.0"}, {"id", 1}, {"method", "initialize"}, {"params", Json::object()}}) +
      frame({{"jsonrpc", "2.0"}, {"id", 2}, {"method", "long"}}) + frame(cancel) +
      frame({{"jsonrpc", "2.0"}, {"id", 3}, {"method", "shutdown"}}) +
      frame({{"jsonrpc", "2.0"}, {"method", "exit"}}) + "Content-Length: 3\r\n\r\n{{{";
  std::vector<Json> out;
  Server server({"b", "1"}, [&out](const Json& m) { out.push_back(m); }, {});
  server.on_request("long", [](const Json&, const RequestContext& context) {
    // Waits for the cancellation, for long enough that a reader that
    // waited for the answer would be seen to.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!context.cancelled() && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (context.cancelled())
      return std::expected<Json, ResponseError>(
          std::unexpected(ResponseError{error_code::request_cancelled, "cancelled"}));
    return std::expected<Json, ResponseError>(1);
  });
  StringSource source(input);
  MessageReader reader(source);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(serve(server, reader), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  // initialize, the cancelled request and shutdown; not the parse error
  // after exit.
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(out[1]["id"], 2);
  EXPECT_EQ(out[1]["error"]["code"], error_code::request_cancelled);
}

}  // namespace
}  // namespace bv::lsp
