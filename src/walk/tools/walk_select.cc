// Prints the files that selection keeps for each path given, one a line,
// and what it excluded or skipped on standard error. For timing walks:
//   walk_select TREE > /dev/null
#include <cstdio>
#include <string>

#include "config/config.h"
#include "walk/select.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fputs("usage: walk_select PATH...\n", stderr);
    return 2;
  }
  static char buffer[1 << 16];
  std::setvbuf(stdout, buffer, _IOFBF, sizeof buffer);
  int code = 0;
  for (int i = 1; i < argc; ++i) {
    std::string path = argv[i];
    auto config = bv::load_config(path);
    if (!config) {
      std::fprintf(stderr, "error: %s\n", config.error().text().c_str());
      return 2;
    }
    auto sel = bv::select_files(path, *config);
    if (!sel) {
      std::fprintf(stderr, "error: %s\n", sel.error().text().c_str());
      return 2;
    }
    for (const bv::SelectedFile& f : sel->files) {
      std::fwrite(f.path.data(), 1, f.path.size(), stdout);
      std::fputc('\n', stdout);
    }
    for (const std::string& e : sel->excluded) std::fprintf(stderr, "excluded: %s\n", e.c_str());
    for (const bv::SkippedFile& s : sel->skipped) {
      std::fprintf(stderr, "skipped: %s: %s\n", s.path.c_str(), s.reason.c_str());
      code = 1;
    }
  }
  return code;
}
