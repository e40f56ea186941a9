// Prints, for each Python file named on the command line (or listed one a
// line in the file after --from), one JSON line with the parser's verdict,
// comment ranges and docstring ranges, in the shape cpython-parse uses.
#include <fmt/format.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "common/utf8.h"
#include "python/parse.h"

namespace {

std::string json_string(std::string_view s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (static_cast<unsigned char>(c) < 0x20) {
      out += fmt::format("\\u{:04x}", static_cast<unsigned>(c));
    } else {
      out += c;
    }
  }
  return out + "\"";
}

void check(const std::string& path, bv::python::Module& module) {
  std::ifstream in(path, std::ios::binary);
  // The whole file is read as raw bytes; a file that cannot be opened reads as empty text.
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::string line = "{\"path\":" + json_string(path);
  // Text that is not UTF-8 is reported as skipped and never parsed.
  if (!bv::utf8::is_valid(text)) {
    std::printf("%s,\"skip\":\"not utf-8\"}\n", line.c_str());
    return;
  }
  // A failed parse prints only the message and its byte range, with no comments or strings.
  if (auto parsed = bv::python::parse_module(text, module); !parsed) {
    const bv::python::SyntaxError& error = parsed.error();
    std::printf("%s,\"ok\":false,\"error\":%s,\"start\":%u,\"end\":%u}\n", line.c_str(),
                json_string(error.message()).c_str(), error.range.start, error.range.end);
    return;
  }
  line += ",\"ok\":true,\"comments\":[";
  bool first = true;
  for (const bv::TextRange& c : module.comments.ranges(text)) {
    line += fmt::format("{}[{},{}]", first ? "" : ",", c.start, c.end);
    first = false;
  }
  line += "],\"strings\":[";
  const std::vector<bv::TextRange>& strings = module.docstrings;
  for (size_t i = 0; i < strings.size(); ++i) {
    line += fmt::format("{}[{},{}]", i ? "," : "", strings[i].start, strings[i].end);
  }
  line += "]}";
  std::printf("%s\n", line.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> paths;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    // "--from" given last has no file after it and is taken as a path, so "a.py --from" yields the
    // paths a.py and --from.
    if (arg == "--from" && i + 1 < argc) {
      std::ifstream list(argv[++i]);
      for (std::string p; std::getline(list, p);) {
        if (!p.empty()) paths.push_back(p);
      }
    } else {
      paths.push_back(arg);
    }
  }
  // One Module is passed to every check call in turn.
  bv::python::Module module;
  for (const auto& p : paths) check(p, module);
  // The exit status is 0 whatever the verdicts; they appear only in the printed lines.
  return 0;
}
