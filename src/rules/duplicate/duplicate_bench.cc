// The duplicate rule over synthetic trees of 10k, 100k and 1M blocks.
#include <map>

#include <benchmark/benchmark.h>

#include "rules/duplicate/duplicate.h"
#include "rules/duplicate/similarity_edges.h"
#include "rules/duplicate/synthetic.h"

namespace bv {
namespace {

// Builds the synthetic tree for each size once and caches it in a static map. Map nodes do not
// move, and all is not resized after handed is filled, so the pointers stay valid across runs.
const std::vector<const ProseBlock*>& tree(size_t blocks) {
  struct Tree {
    TextArena text;
    std::vector<ProseBlock> all;
    std::vector<const ProseBlock*> handed;
  };
  static std::map<size_t, Tree> made;
  auto& [text, all, handed] = made[blocks];
  // An empty all means made[blocks] has just default-constructed this entry and the tree is not
  // built yet.
  if (all.empty()) {
    SyntheticShape shape;
    shape.blocks = blocks;
    all = synthetic_blocks(shape, text);
    for (const ProseBlock& b : all) handed.push_back(&b);
  }
  return handed;
}

void BM_DetectDuplicates(benchmark::State& state) {
  const auto& handed = tree(static_cast<size_t>(state.range(0)));
  SearchStats stats;
  size_t clusters = 0;
  for (auto _ : state) {
    // The stats are reset on every iteration so the counters report a single detection run.
    stats = {};
    clusters = detect_duplicates(handed, &stats).size();
  }
  state.counters["clusters"] = double(clusters);
  state.counters["similarities"] = double(stats.similarity_computations);
  state.counters["pair_bound"] = double(stats.shared_shingle_pair_bound);
  state.counters["edges"] = double(stats.edges);
  // Items are blocks, so the throughput reads as blocks per second.
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(handed.size()));
}
BENCHMARK(BM_DetectDuplicates)
    ->Arg(10'000)
    ->Arg(100'000)
    ->Arg(1'000'000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

}  // namespace
}  // namespace bv

BENCHMARK_MAIN();
