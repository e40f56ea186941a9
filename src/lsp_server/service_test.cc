#include "lsp_server/service.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "lsp/uri.h"
#include "lsp_server/test_tree.h"

namespace bv::lsp {
namespace {

namespace fs = std::filesystem;

// A comment of `words` words on one line.
std::string long_comment(int words, const std::string& stem = "word") {
  std::string out = "#";
  for (int i = 0; i < words; ++i) out += " " + stem + std::to_string(i);
  return out + "\n";
}

// A function whose docstring spans two lines: a candidate for BVR003.
std::string function_with_doc(const std::string& name, const std::string& doc) {
  return "def " + name + "():\n    \"\"\"" + doc + "\n    and then returns it.\"\"\"\n";
}

const std::string kRepeated =
    "Reads the configuration file from disk, validates every key, merges the defaults";

// A client driving the server in process: what the server sends, from any
// thread, is kept in order.
class Client {
 public:
  Client()
      : server_(
            {"brevander-lsp", "test"}, [this](const Json& m) { keep(m); }, [](std::string_view) {}),
        service_(server_, [this](const Json& m) { keep(m); }) {}

  Json request(const std::string& method, Json params) {
    const int id = next_id_++;
    server_.handle({{"jsonrpc", "2.0"}, {"id", id}, {"method", method}, {"params", params}});
    std::lock_guard lock(mutex_);
    for (const Json& m : received_)
      if (m.contains("id") && m["id"] == id) return m;
    return nullptr;
  }
  void notify(const std::string& method, Json params) {
    server_.handle({{"jsonrpc", "2.0"}, {"method", method}, {"params", params}});
  }
  // initialize with one folder, then initialized; waits for the check
  // unless told not to. The initialize result.
  Json start(const std::string& root_uri, Json capabilities = Json::object(), bool wait = true) {
    Json reply =
        request("initialize", {{"processId", nullptr},
                               {"rootUri", nullptr},
                               {"capabilities", capabilities},
                               {"workspaceFolders", {{{"uri", root_uri}, {"name", "w"}}}}});
    notify("initialized", Json::object());
    if (wait) settle();
    return reply["result"];
  }
  // Answers a request of the server's.
  void respond(const Json& id, Json result) {
    server_.handle({{"jsonrpc", "2.0"}, {"id", id}, {"result", std::move(result)}});
  }
  // The requests the server sent with `method`, whole.
  std::vector<Json> requests_sent(const std::string& method) const {
    std::lock_guard lock(mutex_);
    std::vector<Json> out;
    for (const Json& m : received_)
      if (m.contains("id") && m.value("method", "") == method) out.push_back(m);
    return out;
  }
  // Everything the server sent, in order.
  std::vector<Json> received() const {
    std::lock_guard lock(mutex_);
    return received_;
  }
  Service& service() { return service_; }
  void settle() { service_.wait_idle(); }

  void open(const std::string& uri, const std::string& text, int version = 1) {
    notify("textDocument/didOpen",
           {{"textDocument",
             {{"uri", uri}, {"languageId", "python"}, {"version", version}, {"text", text}}}});
  }
  void replace(const std::string& uri, const std::string& text, int version) {
    notify("textDocument/didChange", {{"textDocument", {{"uri", uri}, {"version", version}}},
                                      {"contentChanges", {{{"text", text}}}}});
  }
  void close(const std::string& uri) {
    notify("textDocument/didClose", {{"textDocument", {{"uri", uri}}}});
  }

  // The latest diagnostics published for each URI (an empty list for one
  // cleared).
  std::map<std::string, Json> diagnostics() const {
    std::lock_guard lock(mutex_);
    std::map<std::string, Json> out;
    for (const Json& m : received_)
      if (m.value("method", "") == "textDocument/publishDiagnostics")
        out[m["params"]["uri"]] = m["params"]["diagnostics"];
    return out;
  }
  Json diagnostics(const std::string& uri) const {
    auto all = diagnostics();
    return all.contains(uri) ? all[uri] : Json();
  }
  std::vector<Json> notifications(const std::string& method) const {
    std::lock_guard lock(mutex_);
    std::vector<Json> out;
    for (const Json& m : received_)
      if (m.value("method", "") == method) out.push_back(m["params"]);
    return out;
  }
  size_t published() const { return notifications("textDocument/publishDiagnostics").size(); }
  Server& server() { return server_; }

 private:
  void keep(const Json& m) {
    std::lock_guard lock(mutex_);
    received_.push_back(m);
  }
  mutable std::mutex mutex_;
  std::vector<Json> received_;
  int next_id_ = 1;
  Server server_;
  Service service_;
};

// One place a finding is reported: path, first and last line, code and
// message, as `brevander check --format json` gives them and as a
// diagnostic does.
using Place = std::tuple<std::string, int, int, std::string, std::string>;

std::multiset<Place> check_places(const std::string& root) {
  const std::string command =
      std::string(BREVANDER_BINARY) + " check --format json " + root + " 2>/dev/null";
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) {
    ADD_FAILURE() << "cannot run " << command;
    return {};
  }
  std::string out;
  char buffer[65536];
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
  ::pclose(pipe);
  const Json report = Json::parse(out);
  std::multiset<Place> places;
  for (const Json& f : report["findings"]) {
    // The diagnostic's message leaves out the place and the code before it.
    std::string message = f["message"];
    message = message.substr(message.find(f["code"].get<std::string>() + " ") + 7);
    if (f["code"] == "BVR003") {
      for (const Json& at : f["locations"])
        places.emplace(at["path"], at["line"], at["end_line"], f["code"], message);
    } else {
      places.emplace(f["path"], f["line"], f["end_line"], f["code"], message);
    }
  }
  return places;
}

// The places of the diagnostics of the rules (not the notes about markers
// and syntax).
std::multiset<Place> diagnostic_places(const std::map<std::string, Json>& published) {
  std::multiset<Place> places;
  for (const auto& [uri, list] : published)
    for (const Json& d : list) {
      if (!d["code"].get<std::string>().starts_with("BVR")) continue;
      EXPECT_EQ(d["source"], "brevander");
      EXPECT_EQ(d["severity"], 2);
      places.emplace(*path_from_uri(uri), int(d["range"]["start"]["line"]) + 1,
                     int(d["range"]["end"]["line"]) + 1, d["code"], d["message"]);
    }
  return places;
}

// A small workspace with every kind of finding, a marker, an excluded
// folder, a file that does not parse and a clean one.
void write_fixture(const TempTree& t) {
  t.write("pyproject.toml", "[tool.brevander]\nexclude = [\"build/\"]\n");
  t.write("pkg/long.py", "x = 1\n" + long_comment(160) + "y = 2\n");
  t.write("pkg/marked.py", "# !BVR001,BVR9 legacy\n" + long_comment(160));
  t.write("pkg/doc.py", "def f():\n    \"\"\"" + long_comment(210).substr(2) + "    \"\"\"\n");
  t.write("pkg/one.py", function_with_doc("one", kRepeated));
  t.write("pkg/sub/two.py", "import os\n\n" + function_with_doc("two", kRepeated));
  t.write("build/gen.py", long_comment(400));
  t.write("pkg/broken.py", "def (:\n" + long_comment(300));
  t.write("pkg/clean.py", "# short\nz = 3\n");
}

TEST(Service, WorkspaceDiagnosticsEqualTheCheck) {
  TempTree t;
  write_fixture(t);
  Client c;
  c.start(t.uri(""));
  const auto published = c.diagnostics();
  const auto expected = check_places(t.root());
  EXPECT_EQ(diagnostic_places(published), expected);
  EXPECT_FALSE(expected.empty());
  // Ranges run to the end of the block's last line.
  const Json& long_diag = published.at(t.uri("pkg/long.py"))[0];
  EXPECT_EQ(long_diag["range"]["start"], Json({{"line", 1}, {"character", 0}}));
  EXPECT_EQ(long_diag["range"]["end"]["character"], long_comment(160).size() - 1);
  EXPECT_NE(long_diag["message"].get<std::string>().find("160"), std::string::npos);
  EXPECT_NE(long_diag["message"].get<std::string>().find("150"), std::string::npos);
  // Each place of a cluster points at the others.
  const Json& one = published.at(t.uri("pkg/one.py"))[0];
  ASSERT_EQ(one["relatedInformation"].size(), 1u);
  EXPECT_EQ(one["relatedInformation"][0]["location"]["uri"], t.uri("pkg/sub/two.py"));
  EXPECT_EQ(one["relatedInformation"][0]["location"]["range"]["start"]["line"], 3);

  // The marker piece that is no rule code is a warning on the marker's
  // line, worded as the check warns of it on standard error.
  const std::string command =
      std::string(BREVANDER_BINARY) + " check " + t.root() + " 2>&1 >/dev/null";
  FILE* pipe = ::popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  char buffer[65536];
  std::string err;
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) err.append(buffer, n);
  ::pclose(pipe);
  const std::string lead = "warning: " + t.path("pkg/marked.py") + ":1: ";
  const size_t at = err.find(lead);
  ASSERT_NE(at, std::string::npos) << err;
  const std::string warned = err.substr(at + lead.size(), err.find('\n', at) - at - lead.size());
  std::vector<Json> notes;
  for (const auto& [uri, list] : published)
    for (const Json& d : list)
      if (!d["code"].get<std::string>().starts_with("BVR")) notes.push_back(d);
  ASSERT_EQ(notes.size(), 2u) << Json(notes).dump();
  const Json& marker = published.at(t.uri("pkg/marked.py")).back();
  EXPECT_EQ(marker["message"], warned);
  EXPECT_EQ(marker["severity"], 2);
  EXPECT_EQ(marker["range"]["start"], Json({{"line", 0}, {"character", 0}}));
  EXPECT_EQ(marker["range"]["end"], Json({{"line", 0}, {"character", 21}}));

  // The file that does not parse: one error at the fault, with the message
  // of the check's reason for skipping it.
  const Json broken = published.at(t.uri("pkg/broken.py"));
  ASSERT_EQ(broken.size(), 1u);
  EXPECT_EQ(broken[0]["severity"], 1);
  EXPECT_EQ(broken[0]["range"]["start"], Json({{"line", 0}, {"character", 4}})) << broken;
  EXPECT_NE(err.find(broken[0]["message"].get<std::string>()), std::string::npos)
      << broken[0]["message"] << "\n"
      << err;
}

TEST(Service, GeneratedClustersAcrossManyFilesEqualTheCheck) {
  TempTree t;
  // Sixty clusters, each of a text repeated in ten files of different
  // folders, among files of other findings.
  for (int file = 0; file < 200; ++file) {
    std::string text;
    for (int k = 0; k < 3; ++k) {
      const int cluster = (file * 3 + k) % 60;
      text += function_with_doc(
          fmt::format("f{}", k),
          fmt::format("Takes c{0}a and c{0}b, turns c{0}c into c{0}d, then c{0}e", cluster));
      text += "\n";
    }
    if (file % 7 == 0) text += long_comment(151 + file);
    t.write(fmt::format("d{}/m{}.py", file % 9, file), text);
  }
  Client c;
  c.start(t.uri(""));
  const auto expected = check_places(t.root());
  EXPECT_EQ(diagnostic_places(c.diagnostics()), expected);
  EXPECT_GT(expected.size(), 200u);
}

TEST(Service, EditsAddAndRemoveFindings) {
  TempTree t;
  t.write("a.py", "x = 1\n");
  t.write("b.py", function_with_doc("b", kRepeated));
  Client c;
  c.start(t.uri(""));
  EXPECT_TRUE(c.diagnostics().empty());

  // A long comment typed in: BVR001 at its line, from the unsaved text.
  const std::string uri = t.uri("a.py");
  c.open(uri, "x = 1\n");
  c.replace(uri, "x = 1\n" + long_comment(170), 2);
  c.settle();
  Json d = c.diagnostics(uri);
  ASSERT_EQ(d.size(), 1u);
  EXPECT_EQ(d[0]["code"], "BVR001");
  EXPECT_EQ(d[0]["range"]["start"]["line"], 1);

  // Text that does not parse while being typed keeps the last findings,
  // and the syntax error is shown where it is.
  c.replace(uri, "x = (\n" + long_comment(170), 3);
  c.settle();
  d = c.diagnostics(uri);
  ASSERT_EQ(d.size(), 2u);
  EXPECT_EQ(d[0]["code"], "BVR001");
  EXPECT_EQ(d[1]["code"], "syntax");
  EXPECT_EQ(d[1]["severity"], 1);
  EXPECT_EQ(d[1]["range"]["start"], Json({{"line", 0}, {"character", 4}}));
  EXPECT_EQ(d[1]["message"], "could not parse Python source: '(' was never closed");

  // Shortened: the diagnostic is cleared.
  c.replace(uri, "x = 1\n# short\n", 4);
  c.settle();
  EXPECT_EQ(c.diagnostics(uri), Json::array());

  // The docstring of the closed b.py repeated here: a cluster across both,
  // each place pointing at the other.
  c.replace(uri, "x = 1\n\n" + function_with_doc("a", kRepeated), 5);
  c.settle();
  d = c.diagnostics(uri);
  ASSERT_EQ(d.size(), 1u);
  EXPECT_EQ(d[0]["code"], "BVR003");
  EXPECT_EQ(d[0]["relatedInformation"][0]["location"]["uri"], t.uri("b.py"));
  const Json other = c.diagnostics(t.uri("b.py"));
  ASSERT_EQ(other.size(), 1u);
  EXPECT_EQ(other[0]["relatedInformation"][0]["location"]["uri"], uri);
  EXPECT_EQ(other[0]["relatedInformation"][0]["location"]["range"]["start"]["line"], 3);

  // Closed unsaved: measured from disk again, and the cluster goes.
  c.close(uri);
  c.settle();
  EXPECT_EQ(c.diagnostics(uri), Json::array());
  EXPECT_EQ(c.diagnostics(t.uri("b.py")), Json::array());
}

TEST(Service, MarkerAndSyntaxNotesFollowTheText) {
  TempTree t;
  t.write("a.py", "x = 1\n");
  t.write("b.py", "def (:\n");
  Client c;
  c.start(t.uri(""));
  auto codes = [&](const std::string& name) {
    std::vector<std::string> out;
    for (const Json& d : c.diagnostics(t.uri(name))) out.push_back(d["code"]);
    return out;
  };
  using Codes = std::vector<std::string>;
  EXPECT_EQ(codes("b.py"), Codes{"syntax"});

  // A marker piece that is no code, on a block over its limit: a warning
  // beside the finding it fails to silence; on a short block, nothing.
  const std::string uri = t.uri("a.py");
  c.open(uri, "x = 1\n");
  c.replace(uri, "x = 1\n# !BVR01,BVR9\n" + long_comment(170), 2);
  c.settle();
  EXPECT_EQ(codes("a.py"), (Codes{"BVR001", "marker", "marker"}));
  EXPECT_EQ(c.diagnostics(uri)[1]["range"]["start"]["line"], 1);
  EXPECT_EQ(c.diagnostics(uri)[2]["message"],
            "`BVR9` in an opt-out marker is not a rule code; it silences nothing");
  c.replace(uri, "x = 1\n# !BVR01,BVR9\n# short\n", 3);
  c.settle();
  EXPECT_EQ(c.diagnostics(uri), Json::array());

  // Mended on disk: the syntax error goes.
  t.write("b.py", "def f():\n    pass\n");
  c.notify("workspace/didChangeWatchedFiles",
           {{"changes", {{{"uri", t.uri("b.py")}, {"type", 2}}}}});
  c.settle();
  EXPECT_EQ(c.diagnostics(t.uri("b.py")), Json::array());
}

// An edit publishes the edited document, with the version of the text its
// diagnostics come from, and the files whose clusters it changes: no other.
TEST(Service, EditsPublishOnlyTheFilesTheyChange) {
  TempTree t;
  for (int k = 0; k < 30; ++k) t.write(fmt::format("long{}.py", k), long_comment(160 + k));
  t.write("b.py", function_with_doc("b", kRepeated));
  t.write("c.py", function_with_doc("c", kRepeated));
  t.write("a.py", long_comment(170));
  Client c;
  c.start(t.uri(""));
  const std::string uri = t.uri("a.py");
  c.open(uri, long_comment(170));
  c.settle();
  auto published_since = [&](size_t from) {
    const auto all = c.notifications("textDocument/publishDiagnostics");
    std::multiset<std::string> uris;
    for (size_t k = from; k < all.size(); ++k) uris.insert(all[k]["uri"]);
    return std::pair{uris, all.back()};
  };

  // A word more in the long comment: a.py alone, at version 2.
  size_t before = c.published();
  c.replace(uri, long_comment(171), 2);
  c.settle();
  auto [uris, last] = published_since(before);
  EXPECT_EQ(uris, std::multiset<std::string>{uri});
  EXPECT_EQ(last["version"], 2);

  // The repeated docstring typed in: the cluster of b.py and c.py grows.
  before = c.published();
  c.replace(uri, long_comment(171) + "\n" + function_with_doc("a", kRepeated), 3);
  c.settle();
  std::tie(uris, last) = published_since(before);
  EXPECT_EQ(uris, (std::multiset<std::string>{uri, t.uri("b.py"), t.uri("c.py")}));
  const auto first = c.notifications("textDocument/publishDiagnostics")[before];
  EXPECT_EQ(first["uri"], uri);  // the edited document first
  EXPECT_EQ(first["version"], 3);
  EXPECT_EQ(c.diagnostics(t.uri("b.py"))[0]["relatedInformation"].size(), 2u);

  // Typing in the comment again leaves the cluster as it was.
  before = c.published();
  c.replace(uri, long_comment(172) + "\n" + function_with_doc("a", kRepeated), 4);
  c.settle();
  std::tie(uris, last) = published_since(before);
  EXPECT_EQ(uris, std::multiset<std::string>{uri});

  // And removed: b.py and c.py are a cluster of two again.
  before = c.published();
  c.replace(uri, long_comment(172), 5);
  c.settle();
  std::tie(uris, last) = published_since(before);
  EXPECT_EQ(uris, (std::multiset<std::string>{uri, t.uri("b.py"), t.uri("c.py")}));
  EXPECT_EQ(c.diagnostics(t.uri("b.py"))[0]["relatedInformation"].size(), 1u);
}

TEST(Service, RapidChangesEndInTheLastText) {
  TempTree t;
  t.write("a.py", "x = 1\n");
  Client c;
  c.start(t.uri(""));
  const std::string uri = t.uri("a.py");
  c.open(uri, "x = 1\n");
  for (int v = 2; v < 60; ++v) c.replace(uri, "x = 1\n" + long_comment(100 + v), v);
  c.settle();
  const Json d = c.diagnostics(uri);
  ASSERT_EQ(d.size(), 1u);
  EXPECT_NE(d[0]["message"].get<std::string>().find("159 words"), std::string::npos)
      << d[0]["message"];
}

// Applies protocol text edits (UTF-16 positions, all read against the
// text before any is applied) to a text.
std::string apply(std::string text, const Json& edits) {
  const LineIndex lines(text);
  std::vector<std::tuple<size_t, size_t, std::string>> at;
  for (const Json& e : edits) {
    const auto range = range_from_json(e["range"]);
    if (!range) {
      ADD_FAILURE() << "malformed edit: " << e;
      continue;
    }
    at.emplace_back(lines.offset(text, range->start, PositionEncoding::utf16),
                    lines.offset(text, range->end, PositionEncoding::utf16), e["newText"]);
  }
  std::sort(at.begin(), at.end(), std::greater<>());
  for (auto& [start, end, replacement] : at) text.replace(start, end - start, replacement);
  return text;
}

TEST(Service, QuickFixesSilenceTheirFindings) {
  TempTree t;
  // A comment block over its limit under a marker that names another code,
  // with a non-ASCII character before it on its line in UTF-16.
  const std::string a =
      "def f():\n    # !BVR003 kept\n    " + long_comment(170, "é") + "    pass\n";
  t.write("a.py", a + "\n" + function_with_doc("g", kRepeated));
  t.write("b.py", function_with_doc("h", kRepeated));
  t.write("c.py", "\n" + function_with_doc("k", kRepeated));
  Client c;
  c.start(t.uri(""));
  const std::string uri = t.uri("a.py");
  const std::string text = a + "\n" + function_with_doc("g", kRepeated);
  c.open(uri, text);
  // Saved: still measured from the editor's text, so the fixes stay offered.
  c.notify("textDocument/didSave", {{"textDocument", {{"uri", uri}}}});
  c.settle();

  Json all = c.request(
      "textDocument/codeAction",
      {{"textDocument", {{"uri", uri}}},
       {"range",
        {{"start", {{"line", 0}, {"character", 0}}}, {"end", {{"line", 9}, {"character", 0}}}}},
       {"context", {{"diagnostics", c.diagnostics(uri)}}}})["result"];
  std::map<std::string, Json> by_title;
  for (const Json& action : all) by_title[action["title"]] = action;
  ASSERT_TRUE(by_title.contains("Silence BVR001 for this block")) << all.dump();
  ASSERT_TRUE(by_title.contains("Silence BVR003 at every place")) << all.dump();

  // The BVR001 fix adds the code to the marker already there.
  const Json& fix = by_title["Silence BVR001 for this block"];
  EXPECT_EQ(fix["diagnostics"].size(), 1u);
  const std::string fixed = apply(text, fix["edit"]["changes"][uri]);
  EXPECT_NE(fixed.find("    # !BVR003,BVR001 kept\n"), std::string::npos) << fixed;
  c.replace(uri, fixed, 2);
  c.settle();
  for (const Json& d : c.diagnostics(uri)) EXPECT_NE(d["code"], "BVR001");

  // The BVR003 fix marks every place but the first, across files, and then
  // nothing of the cluster is left.
  const Json changes = by_title["Silence BVR003 at every place"]["edit"]["changes"];
  EXPECT_FALSE(changes.contains(uri));
  ASSERT_EQ(changes.size(), 2u);
  for (const std::string name : {"b.py", "c.py"}) {
    std::ifstream in(t.path(name));
    const std::string before((std::istreambuf_iterator<char>(in)), {});
    const std::string after = apply(before, changes.at(t.uri(name)));
    EXPECT_NE(after.find("    # !BVR003\n    \"\"\""), std::string::npos) << after;
    t.write(name, after);
  }
  c.notify("workspace/didChangeWatchedFiles",
           {{"changes",
             {{{"uri", t.uri("b.py")}, {"type", 2}}, {{"uri", t.uri("c.py")}, {"type", 2}}}}});
  c.settle();
  for (const auto& [u, list] : c.diagnostics()) EXPECT_EQ(list, Json::array()) << u;
}

TEST(Service, HoverTellsTheCountTheLimitAndThePlaces) {
  TempTree t;
  const std::string text = "x = 1\n" + long_comment(20) + "\n" + function_with_doc("g", kRepeated);
  t.write("a.py", text);
  t.write("b.py", function_with_doc("h", kRepeated));
  Client c;
  c.start(t.uri(""));
  c.open(t.uri("a.py"), text);
  c.settle();
  auto hover = [&](int line) {
    return c.request("textDocument/hover",
                     {{"textDocument", {{"uri", t.uri("a.py")}}},
                      {"position", {{"line", line}, {"character", 3}}}})["result"];
  };
  EXPECT_EQ(hover(1)["contents"]["value"], "Comment block: 20 words (limit 150)");
  const std::string doc = hover(5)["contents"]["value"];
  EXPECT_TRUE(doc.starts_with("Docstring: ")) << doc;
  EXPECT_NE(doc.find("(limit 200)"), std::string::npos) << doc;
  EXPECT_NE(doc.find(t.path("b.py") + ":2-3"), std::string::npos) << doc;
  EXPECT_EQ(hover(0), nullptr);
}

TEST(Service, DocumentsNotOpenOrOutsideTheFolders) {
  TempTree t, outside;
  t.write("a.py", long_comment(170));
  Client c;
  c.start(t.uri(""));
  const size_t before = c.published();

  // Requests about a document never opened are refused; a change to it is
  // dropped and publishes nothing.
  for (const char* method : {"textDocument/hover", "textDocument/codeAction"}) {
    const Json reply = c.request(
        method,
        {{"textDocument", {{"uri", t.uri("a.py")}}},
         {"position", {{"line", 0}, {"character", 0}}},
         {"range",
          {{"start", {{"line", 0}, {"character", 0}}}, {"end", {{"line", 0}, {"character", 0}}}}}});
    EXPECT_EQ(reply["error"]["code"], error_code::invalid_params) << method;
  }
  c.replace(t.uri("a.py"), "x = 1\n", 2);
  c.settle();
  EXPECT_EQ(c.published(), before);

  // A file outside every folder is neither measured nor answered about.
  outside.write("z.py", long_comment(170));
  c.open(outside.uri("z.py"), long_comment(170));
  c.open("untitled:Untitled-1", long_comment(170));
  c.settle();
  EXPECT_EQ(c.published(), before);
  const Json reply =
      c.request("textDocument/hover", {{"textDocument", {{"uri", outside.uri("z.py")}}},
                                       {"position", {{"line", 0}, {"character", 0}}}});
  EXPECT_EQ(reply["result"], nullptr);
}

// Parameters of the wrong shape are answered with an error or passed over,
// and the server goes on.
TEST(Service, MalformedParametersOfTheProtocolRequests) {
  TempTree t;
  t.write("a.py", long_comment(170));
  Client c;
  c.start(t.uri(""), {{"textDocument", {{"diagnostic", Json::object()}}}});
  const std::pair<const char*, Json> refused[] = {
      {"textDocument/diagnostic", Json::object()},
      {"textDocument/diagnostic", {{"textDocument", {{"uri", 7}}}}},
      {"textDocument/diagnostic", {{"textDocument", 7}}},
  };
  for (const auto& [method, params] : refused)
    EXPECT_EQ(c.request(method, params)["error"]["code"], error_code::invalid_params)
        << method << " " << params;
  const Json tolerated[] = {
      Json::object(),
      {{"previousResultIds", 5}},
      {{"previousResultIds", {1, {{"uri", 3}}, {{"uri", "file:///x.py"}, {"value", 4}}}}},
  };
  for (const Json& params : tolerated) {
    const Json reply = c.request("workspace/diagnostic", params);
    ASSERT_TRUE(reply.contains("result")) << params << reply;
    EXPECT_EQ(reply["result"]["items"].size(), 1u) << params;
  }
  // Watched-file and folder events of the wrong shape change nothing.
  const size_t before = c.published();
  c.notify("workspace/didChangeWatchedFiles", {{"changes", {1, {{"uri", 2}}, {{"type", 1}}}}});
  c.notify("workspace/didChangeWorkspaceFolders", {{"event", {{"added", {{{"uri", 5}}}}}}});
  c.notify("workspace/didChangeWorkspaceFolders", Json::object());
  c.settle();
  EXPECT_EQ(c.published(), before);
  EXPECT_EQ(c.diagnostics(t.uri("a.py")).size(), 1u);
}

TEST(Service, ConfigurationErrorsAndChanges) {
  TempTree t;
  t.write("a.py", long_comment(170));
  t.write("pyproject.toml", "[tool.brevander]\ncomment-max-volume = 100\nignore = [\n");
  Client c;
  c.start(t.uri(""));
  const auto shown = c.notifications("window/showMessage");
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0]["type"], 1);
  const Json d = c.diagnostics(t.uri("pyproject.toml"));
  ASSERT_EQ(d.size(), 1u);
  EXPECT_EQ(d[0]["range"]["start"], Json({{"line", 2}, {"character", 10}})) << d;

  // Mended and saved: the folder is checked again with the new limit.
  t.write("pyproject.toml", "[tool.brevander]\ncomment-max-volume = 200\n");
  c.notify("workspace/didChangeWatchedFiles",
           {{"changes", {{{"uri", t.uri("pyproject.toml")}, {"type", 2}}}}});
  c.settle();
  EXPECT_EQ(c.diagnostics(t.uri("pyproject.toml")), Json::array());
  EXPECT_EQ(c.diagnostics(t.uri("a.py")), Json());
  t.write("pyproject.toml", "[tool.brevander]\ncomment-max-volume = 160\n");
  c.notify("workspace/didChangeWatchedFiles",
           {{"changes", {{{"uri", t.uri("pyproject.toml")}, {"type", 2}}}}});
  c.settle();
  EXPECT_EQ(c.diagnostics(t.uri("a.py")).size(), 1u);

  // A new file on disk is measured when the watcher tells of it.
  t.write("new.py", long_comment(300));
  c.notify("workspace/didChangeWatchedFiles",
           {{"changes", {{{"uri", t.uri("new.py")}, {"type", 1}}}}});
  c.settle();
  EXPECT_EQ(c.diagnostics(t.uri("new.py")).size(), 1u);
}

// A folder checked again reads the disk; an open document keeps being
// measured from the editor's unsaved text.
TEST(Service, AFolderCheckedAgainKeepsTheEditorsText) {
  TempTree t;
  t.write("a.py", "x = 1\n");
  t.write("pyproject.toml", "[tool.brevander]\ncomment-max-volume = 100\n");
  Client c;
  c.start(t.uri(""));
  const std::string uri = t.uri("a.py");
  c.open(uri, "x = 1\n");
  c.replace(uri, "x = 1\n" + long_comment(170), 2);
  c.settle();
  ASSERT_EQ(c.diagnostics(uri).size(), 1u);

  t.write("pyproject.toml", "[tool.brevander]\ncomment-max-volume = 150\n");
  c.notify("workspace/didChangeWatchedFiles",
           {{"changes", {{{"uri", t.uri("pyproject.toml")}, {"type", 2}}}}});
  c.settle();
  Json d = c.diagnostics(uri);
  ASSERT_EQ(d.size(), 1u) << d;
  EXPECT_EQ(d[0]["range"]["start"]["line"], 1);

  // Requests about the document are answered from the editor's text.
  const Json hover =
      c.request("textDocument/hover",
                {{"textDocument", {{"uri", uri}}}, {"position", {{"line", 1}, {"character", 2}}}});
  EXPECT_TRUE(hover.contains("result") && hover["result"].is_object()) << hover;
}

// A hook that holds the worker before each piece of work until released.
class Hold {
 public:
  explicit Hold(Service& service) {
    service.set_work_hook([this] {
      std::unique_lock lock(mutex_);
      ++held_;
      changed_.notify_all();
      changed_.wait(lock, [this] { return released_; });
    });
  }
  void wait_held() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return held_ > 0; });
  }
  void release() {
    std::lock_guard lock(mutex_);
    released_ = true;
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int held_ = 0;
  bool released_ = false;
};

size_t index_of(const std::vector<Json>& messages, const std::function<bool(const Json&)>& match) {
  for (size_t i = 0; i < messages.size(); ++i)
    if (match(messages[i])) return i;
  return messages.size();
}

TEST(Service, ProgressWhileAFolderIsCheckedAndRequestsAnsweredMeanwhile) {
  TempTree t;
  t.write("a.py", long_comment(170));
  Client c;
  Hold hold(c.service());
  c.start(t.uri(""), {{"window", {{"workDoneProgress", true}}}}, false);
  hold.wait_held();
  const auto creates = c.requests_sent("window/workDoneProgress/create");
  ASSERT_EQ(creates.size(), 1u);
  const Json token = creates[0]["params"]["token"];
  c.respond(creates[0]["id"], nullptr);
  auto progress = c.notifications("$/progress");
  ASSERT_EQ(progress.size(), 1u);
  EXPECT_EQ(progress[0]["token"], token);
  EXPECT_EQ(progress[0]["value"], Json({{"kind", "begin"}, {"title", "Checking " + t.root()}}));

  // Requests are answered while the check is held.
  c.open(t.uri("a.py"), long_comment(170));
  const Json hover = c.request(
      "textDocument/hover",
      {{"textDocument", {{"uri", t.uri("a.py")}}}, {"position", {{"line", 0}, {"character", 0}}}});
  EXPECT_TRUE(hover.contains("result")) << hover;
  EXPECT_EQ(c.published(), 0u);
  hold.release();
  c.settle();
  // The end comes after the folder's diagnostics.
  const auto all = c.received();
  const size_t published = index_of(all, [&](const Json& m) {
    return m.value("method", "") == "textDocument/publishDiagnostics" &&
           m["params"]["uri"] == t.uri("a.py");
  });
  const size_t end = index_of(all, [&](const Json& m) {
    return m.value("method", "") == "$/progress" && m["params"]["value"]["kind"] == "end";
  });
  ASSERT_LT(end, all.size());
  EXPECT_LT(published, end);
  EXPECT_EQ(all[end]["params"]["token"], token);

  // A reload after a configuration change: a token made only after the
  // check ended is begun and ended at once; one the client refuses shows
  // nothing.
  t.write("pyproject.toml", "[tool.brevander]\ncomment-max-volume = 200\n");
  for (int round = 0; round < 2; ++round) {
    c.notify("workspace/didChangeWatchedFiles",
             {{"changes", {{{"uri", t.uri("pyproject.toml")}, {"type", 2}}}}});
    c.settle();
    const auto more = c.requests_sent("window/workDoneProgress/create");
    ASSERT_EQ(more.size(), 2u + round);
    if (round == 0) {
      c.respond(more.back()["id"], nullptr);
    } else {
      c.server().handle({{"jsonrpc", "2.0"},
                         {"id", more.back()["id"]},
                         {"error", {{"code", -32603}, {"message", "no"}}}});
    }
  }
  progress = c.notifications("$/progress");
  ASSERT_EQ(progress.size(), 4u);
  EXPECT_EQ(progress[2]["value"]["kind"], "begin");
  EXPECT_EQ(progress[3]["value"]["kind"], "end");
  EXPECT_EQ(progress[3]["token"], progress[2]["token"]);
  EXPECT_NE(progress[3]["token"], token);

  // A client that does not announce the capability is sent no token.
  Client quiet;
  quiet.start(t.uri(""));
  EXPECT_TRUE(quiet.requests_sent("window/workDoneProgress/create").empty());
}

TEST(Service, WorkspaceFoldersAddedRemovedAndNested) {
  TempTree a, b;
  a.write("x.py", long_comment(170));
  a.write("inner/z.py", long_comment(180));
  b.write("y.py", long_comment(190));
  Client c;
  const Json caps = c.start(a.uri(""));
  EXPECT_EQ(caps["capabilities"]["workspace"]["workspaceFolders"],
            Json({{"supported", true}, {"changeNotifications", true}}));
  auto folders = [&](const std::vector<std::string>& added,
                     const std::vector<std::string>& removed) {
    Json event = {{"added", Json::array()}, {"removed", Json::array()}};
    for (const auto& uri : added) event["added"].push_back({{"uri", uri}, {"name", "f"}});
    for (const auto& uri : removed) event["removed"].push_back({{"uri", uri}, {"name", "f"}});
    c.notify("workspace/didChangeWorkspaceFolders", {{"event", event}});
    c.settle();
  };
  auto counts = [&] {
    std::map<std::string, size_t> out;
    for (const auto& [uri, list] : c.diagnostics()) out[uri] = list.size();
    return out;
  };
  using Counts = std::map<std::string, size_t>;
  EXPECT_EQ(counts(), (Counts{{a.uri("x.py"), 1}, {a.uri("inner/z.py"), 1}}));

  folders({b.uri("")}, {});
  EXPECT_EQ(counts(), (Counts{{a.uri("x.py"), 1}, {a.uri("inner/z.py"), 1}, {b.uri("y.py"), 1}}));

  // A nested folder takes its files: each is published once, by it, and
  // the hover over it reads its snapshot.
  size_t before = c.published();
  folders({a.uri("inner")}, {});
  EXPECT_EQ(counts(), (Counts{{a.uri("x.py"), 1}, {a.uri("inner/z.py"), 1}, {b.uri("y.py"), 1}}));
  c.open(a.uri("inner/z.py"), long_comment(180));
  c.settle();
  const Json hover =
      c.request("textDocument/hover", {{"textDocument", {{"uri", a.uri("inner/z.py")}}},
                                       {"position", {{"line", 0}, {"character", 1}}}})["result"];
  EXPECT_EQ(hover["contents"]["value"], "Comment block: 180 words (limit 150)") << hover;
  EXPECT_GT(c.published(), before);

  // Removed: the nested folder's files go back to the one around it; a
  // removed folder's diagnostics are cleared.
  folders({}, {a.uri("inner"), b.uri("")});
  EXPECT_EQ(counts(), (Counts{{a.uri("x.py"), 1}, {a.uri("inner/z.py"), 1}, {b.uri("y.py"), 0}}));
  before = c.published();
  c.open(b.uri("y.py"), long_comment(10));
  c.settle();
  EXPECT_EQ(c.published(), before);
  // Removing a folder never added, or a malformed event, changes nothing.
  folders({}, {b.uri("")});
  c.notify("workspace/didChangeWorkspaceFolders", {{"event", 3}});
  c.settle();
  EXPECT_EQ(c.published(), before);
}

TEST(Service, WatchedFilesRegisteredCreatedDeletedAndSaved) {
  TempTree t;
  t.write("pyproject.toml", "[tool.brevander]\nexclude = [\"gen/\"]\n");
  t.write("a.py", long_comment(170));
  t.write("b.py", long_comment(175));
  Client c;
  c.start(t.uri(""), {{"workspace", {{"didChangeWatchedFiles", {{"dynamicRegistration", true}}}}}});
  const auto registered = c.requests_sent("client/registerCapability");
  ASSERT_EQ(registered.size(), 1u);
  const Json& registration = registered[0]["params"]["registrations"][0];
  EXPECT_EQ(registration["method"], "workspace/didChangeWatchedFiles");
  std::set<std::string> globs;
  for (const Json& w : registration["registerOptions"]["watchers"]) globs.insert(w["globPattern"]);
  EXPECT_EQ(globs, (std::set<std::string>{"**/*.py", "**/*.pyi", "**/pyproject.toml",
                                          "**/.gitignore", "**/.ignore"}));
  c.respond(registered[0]["id"], nullptr);
  EXPECT_EQ(c.diagnostics(t.uri("a.py")).size(), 1u);

  // Deleted: cleared. Created: measured, unless the exclude globs leave it
  // out.
  fs::remove(t.path("a.py"));
  t.write("c.pyi", long_comment(200));
  t.write("gen/d.py", long_comment(200));
  c.notify("workspace/didChangeWatchedFiles", {{"changes",
                                                {{{"uri", t.uri("a.py")}, {"type", 3}},
                                                 {{"uri", t.uri("c.pyi")}, {"type", 1}},
                                                 {{"uri", t.uri("gen/d.py")}, {"type", 1}}}}});
  c.settle();
  EXPECT_EQ(c.diagnostics(t.uri("a.py")), Json::array());
  EXPECT_EQ(c.diagnostics(t.uri("c.pyi")).size(), 1u);
  EXPECT_EQ(c.diagnostics(t.uri("gen/d.py")), Json());

  // Without the watcher: a saved ignore file reloads the folder.
  Client plain;
  plain.start(t.uri(""));
  EXPECT_TRUE(plain.requests_sent("client/registerCapability").empty());
  EXPECT_EQ(plain.diagnostics(t.uri("b.py")).size(), 1u);
  t.write(".ignore", "b.py\n");
  plain.open(t.uri(".ignore"), "b.py\n");
  plain.notify("textDocument/didSave", {{"textDocument", {{"uri", t.uri(".ignore")}}}});
  plain.settle();
  EXPECT_EQ(plain.diagnostics(t.uri("b.py")), Json::array());
}

TEST(Service, PullDiagnosticsForClientsThatPull) {
  TempTree t;
  t.write("a.py", function_with_doc("a", kRepeated));
  t.write("b.py", function_with_doc("b", kRepeated));
  t.write("c.py", "def (:\n");
  t.write("d.py", "x = 1\n");
  Client c;
  const Json caps =
      c.start(t.uri(""), {{"textDocument", {{"diagnostic", {{"dynamicRegistration", false}}}}},
                          {"workspace", {{"diagnostics", {{"refreshSupport", true}}}}}});
  EXPECT_EQ(caps["capabilities"]["diagnosticProvider"], Json({{"identifier", "brevander"},
                                                              {"interFileDependencies", true},
                                                              {"workspaceDiagnostics", true}}));
  auto pull = [&](const std::string& name, const Json& previous = nullptr) {
    Json params = {{"textDocument", {{"uri", t.uri(name)}}}};
    if (!previous.is_null()) params["previousResultId"] = previous;
    return c.request("textDocument/diagnostic", params)["result"];
  };
  // A full report equal to what was published (which goes on too), then
  // unchanged for the same result; a file without any, or outside every
  // folder, has an empty one.
  for (const char* name : {"a.py", "b.py", "c.py"}) {
    const Json full = pull(name);
    EXPECT_EQ(full["kind"], "full") << name;
    EXPECT_EQ(full["items"], c.diagnostics(t.uri(name))) << name;
    EXPECT_EQ(full["items"].size(), 1u) << name;
    EXPECT_EQ(pull(name, full["resultId"]),
              Json({{"kind", "unchanged"}, {"resultId", full["resultId"]}}));
  }
  EXPECT_EQ(pull("d.py")["items"], Json::array());
  EXPECT_EQ(c.request("textDocument/diagnostic",
                      {{"textDocument", {{"uri", "file:///elsewhere/z.py"}}}})["result"]["items"],
            Json::array());

  // The workspace: every file with diagnostics.
  const Json all =
      c.request("workspace/diagnostic", {{"previousResultIds", Json::array()}})["result"];
  std::map<std::string, Json> ids;
  for (const Json& item : all["items"]) {
    EXPECT_EQ(item["kind"], "full");
    EXPECT_EQ(item["items"], c.diagnostics(item["uri"]));
    ids[item["uri"]] = item["resultId"];
  }
  EXPECT_EQ(ids.size(), 3u);

  // An edit breaks the cluster: the client is asked to pull again, and the
  // files whose lists changed come back full (empty), the others unchanged.
  const size_t refreshes = c.requests_sent("workspace/diagnostic/refresh").size();
  c.open(t.uri("a.py"), function_with_doc("a", kRepeated));
  c.replace(t.uri("a.py"), "x = 2\n", 2);
  c.settle();
  EXPECT_GT(c.requests_sent("workspace/diagnostic/refresh").size(), refreshes);
  Json previous = Json::array();
  for (const auto& [uri, id] : ids) previous.push_back({{"uri", uri}, {"value", id}});
  const Json again = c.request("workspace/diagnostic", {{"previousResultIds", previous}})["result"];
  std::map<std::string, Json> by_uri;
  for (const Json& item : again["items"]) by_uri[item["uri"]] = item;
  ASSERT_EQ(by_uri.size(), 3u) << again;
  EXPECT_EQ(by_uri[t.uri("a.py")]["items"], Json::array());
  EXPECT_EQ(by_uri[t.uri("a.py")]["version"], 2);
  EXPECT_EQ(by_uri[t.uri("b.py")]["items"], Json::array());
  EXPECT_EQ(by_uri[t.uri("c.py")]["kind"], "unchanged");
  EXPECT_EQ(by_uri[t.uri("c.py")]["version"], nullptr);

  // A client that does not pull is offered none and never asked to.
  Client push;
  EXPECT_FALSE(push.start(t.uri(""))["capabilities"].contains("diagnosticProvider"));
  push.open(t.uri("d.py"), long_comment(170));
  push.settle();
  EXPECT_TRUE(push.requests_sent("workspace/diagnostic/refresh").empty());
}

// The program started with a pipe to its standard input (`to[1]` writes
// there) and one from its standard output (`from[0]` reads it); the test
// closes what is left of them.
struct ServerProcess {
  int to[2] = {-1, -1};
  int from[2] = {-1, -1};
  pid_t pid = -1;
  ServerProcess() {
    if (::pipe(to) != 0 || ::pipe(from) != 0) return;
    pid = ::fork();
    if (pid == 0) {
      ::dup2(to[0], 0);
      ::dup2(from[1], 1);
      ::close(to[1]);
      ::close(from[0]);
      ::execl(BREVANDER_LSP_BINARY, BREVANDER_LSP_BINARY, nullptr);
      ::_exit(127);
    }
    ::close(to[0]);
    ::close(from[1]);
  }
};

// The program itself over pipes: the whole lifecycle, with the check's
// diagnostics published before shutdown.
TEST(Program, ServesOverPipes) {
  TempTree t;
  t.write("a.py", long_comment(170));
  const ServerProcess server;
  auto send = [&](const Json& m) {
    const std::string bytes = frame_message(m);
    ASSERT_EQ(::write(server.to[1], bytes.data(), bytes.size()), ssize_t(bytes.size()));
  };
  FdSource source(server.from[0]);
  MessageReader reader(source);
  send({{"jsonrpc", "2.0"},
        {"id", 1},
        {"method", "initialize"},
        {"params", {{"rootUri", t.uri("")}, {"capabilities", Json::object()}}}});
  EXPECT_EQ(reader.next().message["result"]["serverInfo"]["name"], "brevander-lsp");
  send({{"jsonrpc", "2.0"}, {"method", "initialized"}, {"params", Json::object()}});
  const Json published = reader.next().message;
  EXPECT_EQ(published["method"], "textDocument/publishDiagnostics");
  EXPECT_EQ(published["params"]["uri"], t.uri("a.py"));
  send({{"jsonrpc", "2.0"}, {"id", 2}, {"method", "shutdown"}});
  EXPECT_EQ(reader.next().message["id"], 2);
  send({{"jsonrpc", "2.0"}, {"method", "exit"}});
  ::close(server.to[1]);
  EXPECT_EQ(reader.next().status, ReadStatus::end);
  int status = 0;
  ::waitpid(server.pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  ::close(server.from[0]);
}

// The program reads on while it answers: a burst of requests whose answers
// fill the output pipe, then the cancellation of the last, which overtakes
// it. The client writes everything before it reads (giving up after a
// while, which a server that stops reading while it writes makes it do).
TEST(Program, ACancellationOvertakesTheRequestsBeforeIt) {
  const ServerProcess server;
  constexpr int kRequests = 3000;
  std::string burst = frame_message(
      {{"jsonrpc", "2.0"}, {"id", 0}, {"method", "initialize"}, {"params", Json::object()}});
  for (int id = 1; id <= kRequests; ++id)
    burst += frame_message({{"jsonrpc", "2.0"},
                            {"id", id},
                            {"method", "textDocument/hover"},
                            {"params",
                             {{"textDocument", {{"uri", "file:///nowhere.py"}}},
                              {"position", {{"line", 0}, {"character", 0}}}}}});
  burst += frame_message(
      {{"jsonrpc", "2.0"}, {"method", "$/cancelRequest"}, {"params", {{"id", kRequests}}}});
  std::atomic<bool> written = false;
  std::thread writer([&] {
    for (std::string_view rest = burst; !rest.empty();) {
      const ssize_t n = ::write(server.to[1], rest.data(), rest.size());
      if (n <= 0) break;
      rest.remove_prefix(size_t(n));
    }
    written = true;
  });
  for (int waited = 0; !written && waited < 5000; ++waited)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_TRUE(written) << "the server stopped reading while it answered";
  FdSource source(server.from[0]);
  MessageReader reader(source);
  Json last;
  for (int answers = 0; answers <= kRequests; ++answers) {
    ReadResult r = reader.next();
    ASSERT_EQ(r.status, ReadStatus::message);
    if (r.message["id"] == kRequests) last = r.message;
  }
  writer.join();
  EXPECT_EQ(last["error"]["code"], error_code::request_cancelled) << last;
  // `exit` ends the process while its input stays open: nothing is left
  // waiting on a read.
  const std::string bye = frame_message({{"jsonrpc", "2.0"}, {"id", "s"}, {"method", "shutdown"}}) +
                          frame_message({{"jsonrpc", "2.0"}, {"method", "exit"}});
  ASSERT_EQ(::write(server.to[1], bye.data(), bye.size()), ssize_t(bye.size()));
  EXPECT_EQ(reader.next().message["id"], "s");
  EXPECT_EQ(reader.next().status, ReadStatus::end);
  int status = 0;
  pid_t done = 0;
  for (int waited = 0; done == 0 && waited < 5000; ++waited) {
    done = ::waitpid(server.pid, &status, WNOHANG);
    if (done == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_EQ(done, server.pid) << "the server did not end at exit";
  ::close(server.to[1]);
  if (done != server.pid) ::waitpid(server.pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  ::close(server.from[0]);
}

TEST(Program, VersionHelpAndUsage) {
  struct Case {
    const char* args;
    int exit_code;
    const char* starts;
  };
  for (const Case& k : {Case{"--version", 0, "brevander-lsp "}, Case{"--help", 0, "usage: "},
                        Case{"--bogus 2>&1", 2, "brevander-lsp: "}}) {
    const std::string command = std::string(BREVANDER_LSP_BINARY) + " " + k.args;
    FILE* pipe = ::popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    char buffer[4096] = {};
    const size_t n = std::fread(buffer, 1, sizeof buffer - 1, pipe);
    const int status = ::pclose(pipe);
    EXPECT_EQ(WEXITSTATUS(status), k.exit_code) << k.args;
    EXPECT_TRUE(std::string_view(buffer, n).starts_with(k.starts)) << k.args << ": " << buffer;
  }
}

}  // namespace
}  // namespace bv::lsp
