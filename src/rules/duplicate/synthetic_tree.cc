// Writes a synthetic tree of Python files for timing whole runs:
// synthetic_tree <directory> <blocks>. Comment blocks become runs of "#"
// lines, docstrings the docstrings of functions, ten words to a line.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include <fmt/format.h>

#include "rules/duplicate/for_each_word.h"
#include "rules/duplicate/synthetic.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fputs("usage: synthetic_tree <directory> <blocks>\n", stderr);
    // Exits with 2 on a wrong number of arguments.
    return 2;
  }
  namespace fs = std::filesystem;
  fs::path root = argv[1];
  bv::SyntheticShape shape;
  shape.blocks = std::stoul(argv[2]);
  bv::TextArena words_text;
  std::vector<bv::ProseBlock> blocks = bv::synthetic_blocks(shape, words_text);
  std::string text, current;
  // Writes the gathered text to the current path under root, creating its directories; does
  // nothing before the first path.
  auto flush = [&] {
    if (current.empty()) return;
    fs::path file = root / current;
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
    text.clear();
  };
  size_t n = 0;
  for (const bv::ProseBlock& b : blocks) {
    // synthetic_blocks emits each file's blocks consecutively, so a new path means the previous
    // file is complete.
    if (b.path != current) {
      flush();
      current = b.path;
    }
    std::vector<std::string_view> words;
    bv::for_each_word(b.comparison_words, [&](std::string_view w) { words.push_back(w); });
    std::string lines;
    for (size_t k = 0; k < words.size(); ++k) {
      // Ten words to a line: comment lines each begin with "# ", and docstring lines after the
      // first are indented four spaces.
      bool starts_line = k % 10 == 0;
      if (b.kind == bv::ProseKind::comment) {
        if (starts_line)
          lines += k ? "\n# " : "# ";
        else
          lines += ' ';
      } else if (starts_line && k) {
        lines += "\n    ";
      } else if (k) {
        lines += ' ';
      }
      lines += words[k];
    }
    if (b.kind == bv::ProseKind::comment)
      text += fmt::format("{}\nvalue_{} = {}\n\n", lines, n, n);
    else
      text += fmt::format("def function_{}():\n    \"\"\"{}\n    \"\"\"\n    return {}\n\n", n,
                          lines, n);
    ++n;
  }
  // The last file is written only here.
  flush();
  return 0;
}
