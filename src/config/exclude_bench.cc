// Throughput of ExcludeSet::matches over a realistic tree with 50 globs.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "config/exclude.h"

// GCC pairs the replaced operators below with the library's own and warns.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

// Counts heap allocations, so the benchmark can show that a query makes none.
static std::atomic<size_t> allocations{0};
// Replaces the global allocator for the whole program, so setup and the benchmark library's own
// allocations are counted too. That is why a snapshot is taken around the timed loop.
void* operator new(size_t n) {
  allocations.fetch_add(1, std::memory_order_relaxed);
  // malloc(0) may return null. Asking for at least one byte keeps a zero-size request from being
  // taken as failure and throwing bad_alloc.
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
// Both delete forms release through std::free to pair with the malloc above, and the sized form
// ignores the size.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }

namespace {

// There are 50 entries. Each must be accepted by normalize_exclude_entry, because the benchmark
// dereferences the result without checking.
const char* const kEntries[] = {
    "vendor",
    "build/",
    "dist/",
    "./docs/_build/",
    "*.pyc",
    "*.pyo",
    "*.egg-info",
    ".tox",
    ".venv",
    "venv/",
    "node_modules",
    "__pycache__",
    ".mypy_cache",
    ".pytest_cache",
    ".ruff_cache",
    "htmlcov/",
    ".eggs",
    "*.so",
    "migrations",
    "tests/fixtures",
    "tests/data/**",
    "src/generated/**",
    "**/snapshots",
    "*_pb2.py",
    "*_pb2_grpc.py",
    "*.{pyi,pyx}",
    "third_party/",
    "external/",
    "legacy/**/*.py",
    "scripts/old_*",
    "docs/conf.py",
    "./setup.py",
    "**/generated/*.py",
    "tmp*",
    "*.bak",
    "*~",
    ".#*",
    "benchmarks/data/",
    "examples/notebooks/",
    "src/pkg/_vendor/",
    "out/",
    "target/",
    "*.log",
    ".hypothesis",
    "bazel-*",
    "cmake-build-*/",
    "**/fixtures/**/*.py",
    "[Bb]uild[0-9]",
    "data/*/raw/",
    "src/*/tests/golden/",
};

struct Query {
  std::string path;
  bool is_dir;
};

// Paths as the walker asks about them: absolute, below the project root.
std::vector<Query> tree(const std::string& root) {
  // 6 directories times 8 packages gives 48 package directories. Each contributes 17 queries
  // (itself, 12 modules and 4 more entries), 816 in all.
  std::vector<Query> out;
  const char* packages[] = {"core", "api", "models", "utils", "cli", "storage", "net", "ui"};
  const char* dirs[] = {"src", "tests", "tools", "docs", "legacy", "src/app/sub"};
  for (const char* d : dirs)
    for (const char* p : packages) {
      std::string dir = fmt::format("{}/{}/{}", root, d, p);
      out.push_back({dir, true});
      for (int i = 0; i < 12; ++i)
        out.push_back({fmt::format("{}/module_{}{}.py", dir, p, i), false});
      out.push_back({dir + "/__init__.py", false});
      out.push_back({dir + "/README.md", false});
      out.push_back({dir + "/__pycache__", true});
      out.push_back({dir + "/data.json", false});
    }
  return out;
}

void BM_ExcludeSetMatches(benchmark::State& state) {
  bv::ToolConfig config;
  // The stored globs are the normalised forms, e.g. "build/" is stored as "/build/".
  for (const char* e : kEntries) config.exclude.push_back(*bv::normalize_exclude_entry(e));
  const std::string root = "/home/dev/projects/example-service";
  config.source.config_path = root + "/pyproject.toml";
  // With the config at root + "/pyproject.toml", the matcher is rooted at `root`, so the absolute
  // query paths fall under it. The result is used unchecked below.
  auto set = bv::ExcludeSet::build(config);
  std::vector<Query> queries = tree(root);
  size_t matched = 0;
  // The snapshot is taken after setup, so only allocations made by matches inside the timed loop
  // count.
  size_t before = allocations.load();
  for (auto _ : state)
    for (const Query& q : queries) matched += set->matches(q.path, q.is_dir);
  size_t allocated = allocations.load() - before;
  // Keeps the sum alive so the matches calls cannot be dropped as unused.
  benchmark::DoNotOptimize(matched);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * queries.size()));
  state.counters["globs"] = static_cast<double>(config.exclude.size());
  // Allocations per query over all iterations. Zero shows that a query allocates nothing.
  state.counters["allocs_per_query"] =
      static_cast<double>(allocated) / static_cast<double>(state.iterations() * queries.size());
  // The share of queries excluded, which reads the same per iteration since every iteration asks
  // the same 816 queries.
  state.counters["match_share"] =
      static_cast<double>(matched) / static_cast<double>(state.iterations() * queries.size());
}
BENCHMARK(BM_ExcludeSetMatches);

}  // namespace

BENCHMARK_MAIN();
