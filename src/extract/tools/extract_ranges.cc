// Prints, for each file named on the command line (or one path a line on
// standard input with `--from -`), one JSON line with the comment block and
// docstring ranges extraction finds, with the parser's comment tokens:
//   {"path": "...", "comments": [[s, e], ...], "blocks": [[s, e], ...],
//    "docstrings": [[s, e], ...]}
// or {"path": "...", "skip": "reason"}. Paths are expected to be plain text.
#include <fmt/format.h>

#include <iostream>
#include <string>
#include <vector>

#include "common/display.h"
#include "common/utf8.h"
#include "extract/comment_blocks.h"
#include "extract/line_index.h"
#include "extract/source.h"
#include "python/parse.h"

namespace {

std::string json_string(std::string_view s) {
  std::string out = "\"";
  for (unsigned char c : bv::display_bytes(s)) {
    if (c == '"' || c == '\\')
      out += {'\\', char(c)};
    else if (c < 0x20)
      out += fmt::format("\\u{:04x}", c);
    else
      out += char(c);
  }
  return out + "\"";
}

template <class Ranges>
std::string json_ranges(const Ranges& ranges) {
  std::string out = "[";
  bool first = true;
  for (const bv::TextRange& r : ranges) {
    out += fmt::format("{}[{},{}]", first ? "" : ",", r.start, r.end);
    first = false;
  }
  return out + "]";
}

void report(const std::string& path, bv::python::Module& module) {
  std::string content;
  auto read = bv::read_source(path, content);
  if (!read) {
    fmt::print("{{\"path\":{},\"skip\":{}}}\n", json_string(path),
               json_string(bv::describe_read_error(read.error())));
    return;
  }
  const std::string* text = &content;
  if (!bv::utf8::is_valid(*text)) {
    fmt::print("{{\"path\":{},\"skip\":\"not utf-8\"}}\n", json_string(path));
    return;
  }
  if (auto parsed = bv::python::parse_module(*text, module, bv::python::Utf8Text::checked);
      !parsed) {
    const bv::python::SyntaxError& error = parsed.error();
    fmt::print("{{\"path\":{},\"skip\":{},\"range\":[{},{}]}}\n", json_string(path),
               json_string(error.message()), error.range.start, error.range.end);
    return;
  }
  bv::LineIndex index(*text);
  fmt::print("{{\"path\":{},\"comments\":{},\"blocks\":{},\"docstrings\":{}}}\n", json_string(path),
             json_ranges(module.comments.ranges(*text)),
             json_ranges(bv::find_comment_blocks(*text, module.comments, index)),
             json_ranges(module.docstrings));
}

}  // namespace

int main(int argc, char** argv) {
  bv::python::Module module;
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 2 && args[0] == "--from" && args[1] == "-") {
    for (std::string line; std::getline(std::cin, line);)
      if (!line.empty()) report(line, module);
    return 0;
  }
  for (const std::string& path : args) report(path, module);
  return 0;
}
