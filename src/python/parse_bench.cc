// Tokenize-and-parse throughput over a tree of Python files, read into
// memory once. The directory comes from BREVANDER_BENCH_PY_DIR.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "python/parse.h"

namespace {

// Reads the bytes of every regular .py file under the directory, recursively; the result is empty
// when the variable is unset.
std::vector<std::string> load_sources() {
  std::vector<std::string> files;
  const char* dir = std::getenv("BREVANDER_BENCH_PY_DIR");
  if (dir == nullptr) return files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
    if (!entry.is_regular_file() || entry.path().extension() != ".py") continue;
    std::ifstream in(entry.path(), std::ios::binary);
    files.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  return files;
}

void BM_ParseTree(benchmark::State& state) {
  // Being static, the tree is read once, on the first run, and shared by the later ones.
  static const std::vector<std::string> files = load_sources();
  if (files.empty()) {
    state.SkipWithError("set BREVANDER_BENCH_PY_DIR to a directory of .py files");
    return;
  }
  bv::python::Module module;
  int64_t bytes = 0;
  int64_t rejected = 0;
  for (auto _ : state) {
    for (const std::string& text : files) {
      // A failed parse converts to false and counts as one rejected file.
      rejected += bv::python::parse_module(text, module) ? 0 : 1;
      bytes += static_cast<int64_t>(text.size());
    }
    // Keeps the compiler from discarding the parsing work.
    benchmark::DoNotOptimize(module.docstrings.data());
  }
  state.SetBytesProcessed(bytes);
  state.counters["files"] = static_cast<double>(files.size());
  // Gives rejections per pass over the tree: for example, 30 failures over 10 iterations shows as
  // 3.
  state.counters["rejected"] =
      static_cast<double>(rejected) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_ParseTree)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
