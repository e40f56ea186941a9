// The walker over a small generated tree, and the rule stack's verdicts.
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <benchmark/benchmark.h>

#include "ignore/walker.h"
#include "ignore/walker_rules.h"

namespace bv::ignore {
namespace {

namespace fs = std::filesystem;

std::string name(char prefix, int n) {
  std::string out(1, prefix);
  out += std::to_string(n);
  return out;
}

// 1,000 directories of 10 files, a .gitignore in every tenth directory.
const std::string& tree() {
  static const std::string root = [] {
    std::string tmpl = (fs::temp_directory_path() / "walker-bench-XXXXXX").string();
    std::string dir = ::mkdtemp(tmpl.data());
    for (int a = 0; a < 10; ++a)
      for (int b = 0; b < 100; ++b) {
        fs::path leaf = fs::path(dir) / name('a', a) / name('b', b);
        fs::create_directories(leaf);
        for (int f = 0; f < 10; ++f)
          std::ofstream(leaf / (name('m', f) += f < 7 ? ".py" : ".txt")) << "x = 1\n";
        if (b % 10 == 0) std::ofstream(leaf / ".gitignore") << "*.pyc\nm6.py\n/build/\n";
      }
    std::atexit([] { fs::remove_all(root); });
    return dir;
  }();
  return root;
}

void BM_WalkTree(benchmark::State& state) {
  WalkOptions options;
  options.wants_file = [](std::string_view name) { return name.ends_with(".py"); };
  size_t entries = 0;
  for (auto _ : state) {
    entries = 0;
    auto r = walk(tree(), options, [&](const WalkEntry&) { ++entries; }, [](const WalkError&) {});
    benchmark::DoNotOptimize(r);
  }
  state.counters["entries"] = static_cast<double>(entries);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * entries));
}
BENCHMARK(BM_WalkTree)->Unit(benchmark::kMillisecond);

// Verdicts for a path under a stack of `range(0)` levels, each with a few
// lines that do not match it: the cost every walked entry pays.
void BM_RulesMatched(benchmark::State& state) {
  std::string dir = tree() + "/stack";
  fs::create_directories(dir);
  IgnoreRules rules;
  rules.load_outer(dir, "");
  std::string path = dir;
  for (int64_t i = 0; i < state.range(0); ++i) {
    path += '/';
    path += name('d', static_cast<int>(i));
    fs::create_directories(path);
    std::ofstream(path + "/.gitignore") << "*.pyc\nbuild/\n/dist\n!keep_*.py\n";
    rules.push(path, AT_FDCWD, {true, false, false});
  }
  path += "/module.py";
  for (auto _ : state) benchmark::DoNotOptimize(rules.matched(path, false));
}
BENCHMARK(BM_RulesMatched)->Arg(1)->Arg(4)->Arg(16);

}  // namespace
}  // namespace bv::ignore

BENCHMARK_MAIN();
