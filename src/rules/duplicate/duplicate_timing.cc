// Runs the duplicate rule once over a synthetic tree, or over the Python
// files of a directory, and prints what it did, for timing the rule alone:
// duplicate_timing <blocks | directory> [--exact-pairs] [--threads N].
#include <sys/resource.h>
#include <span>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <unordered_map>

#include <fmt/format.h>

#include "common/executor.h"
#include "rules/duplicate/duplicate.h"
#include "rules/duplicate/for_each_word.h"
#include "rules/duplicate/synthetic.h"

namespace {

// User plus system time of the whole process, all threads included, so cpu set against detect wall
// time shows how busy the pool kept.
double cpu_seconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

double peak_mib() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  // ru_maxrss is taken as kibibytes, as Linux reports it, so dividing by 1024 gives MiB; it is a
  // high-water mark that never falls.
  return double(usage.ru_maxrss) / 1024.0;
}

// Pairs of blocks that share at least one shingle, counted exactly through
// an index of every shingle: what the straightforward method would compare.
uint64_t exact_shared_pairs(const std::vector<const bv::ProseBlock*>& blocks) {
  std::unordered_map<std::string_view, uint64_t> word_ids;
  std::unordered_map<std::string, std::vector<uint32_t>> index;
  std::vector<std::vector<std::string>> sets(blocks.size());
  for (uint32_t i = 0; i < blocks.size(); ++i) {
    std::vector<uint64_t> w;
    bv::for_each_word(blocks[i]->comparison_words, [&](std::string_view s) {
      // Each distinct word gets the next dense id on first sight: "a b a" gives ids 0, 1, 0.
      w.push_back(word_ids.try_emplace(s, word_ids.size()).first->second);
    });
    // A block of w words has w - 2 shingles; writing k + 2 < size keeps the unsigned bound from
    // wrapping when w is below three.
    for (size_t k = 0; k + 2 < w.size(); ++k) {
      std::string key = fmt::format("{},{},{}", w[k], w[k + 1], w[k + 2]);
      auto& list = index[key];
      // Blocks are visited in index order, so checking only the last entry lists each block once
      // per shingle even when the shingle repeats in it.
      if (list.empty() || list.back() != i) list.push_back(i);
      sets[i].push_back(std::move(key));
    }
  }
  uint64_t pairs = 0;
  // seen[j] == i marks j as already counted for i, so a pair sharing several shingles counts once;
  // UINT32_MAX matches no index.
  std::vector<uint32_t> seen(blocks.size(), UINT32_MAX);
  for (uint32_t i = 0; i < blocks.size(); ++i)
    for (const std::string& key : sets[i])
      for (uint32_t j : index[key])
        if (j > i && seen[j] != i) {
          seen[j] = i;
          ++pairs;
        }
  return pairs;
}

// The blocks of every .py file under `dir`, in path order.
bv::ExtractionResult tree_blocks(const std::string& dir) {
  std::vector<std::string> paths;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir))
    if (entry.is_regular_file() && entry.path().extension() == ".py")
      paths.push_back(entry.path().string());
  std::sort(paths.begin(), paths.end());
  // Only blocks the duplicate rule could take are extracted: not marked for BVR003 and passing
  // is_duplicate_candidate.
  return bv::extract_prose({paths.begin(), paths.end()}, [](const bv::ProseBlock& b) {
    return !b.marker.names(bv::RuleCode::BVR003) && bv::is_duplicate_candidate(b);
  });
}

}  // namespace

int main(int argc, char** argv) {
  bv::SyntheticShape shape;
  // A first argument naming a directory selects the tree; anything else is parsed as the synthetic
  // block count, and std::stoul throws on a non-number.
  const bool tree = argc > 1 && std::filesystem::is_directory(argv[1]);
  if (argc > 1 && !tree) shape.blocks = std::stoul(argv[1]);
  bool exact = false;
  unsigned threads = 0;
  // Options are read from argv[2] on, argv[1] being the tree or the count.
  for (int k = 2; k < argc; ++k) {
    if (std::strcmp(argv[k], "--exact-pairs") == 0) exact = true;
    if (std::strcmp(argv[k], "--threads") == 0 && k + 1 < argc)
      threads = unsigned(std::stoul(argv[++k]));
  }
  using Clock = std::chrono::steady_clock;
  auto t0 = Clock::now();
  bv::TextArena text;
  bv::ExtractionResult extracted;
  std::vector<bv::ProseBlock> all;
  if (tree)
    extracted = tree_blocks(argv[1]);
  else
    all = bv::synthetic_blocks(shape, text);
  std::vector<const bv::ProseBlock*> handed;
  // The BVR003 check repeats here because synthetic blocks never passed through extraction's
  // filter.
  for (const bv::ProseBlock& b : tree ? std::span<const bv::ProseBlock>(extracted.blocks) : all)
    if (!b.marker.names(bv::RuleCode::BVR003)) handed.push_back(&b);
  auto t1 = Clock::now();
  // Sampled after input is built, so the report can set input memory and cost apart from
  // detection.
  double input_mib = peak_mib(), cpu0 = cpu_seconds();
  bv::SearchStats stats;
  std::optional<bv::ScopedExecutor> pool;
  // Without --threads no pool is made and detection runs on the current executor; the pool lives
  // until main returns.
  if (threads != 0) pool.emplace(threads);
  size_t clusters = bv::detect_duplicates(handed, &stats).size();
  auto t2 = Clock::now();
  double cpu = cpu_seconds() - cpu0;
  auto secs = [](auto d) { return std::chrono::duration<double>(d).count(); };
  fmt::print("blocks {}  input {:.2f}s  detect {:.2f}s (cpu {:.2f}s)  peak {:.0f} MiB (input alone "
             "{:.0f} MiB)\n"
             "units {} (shingled {})  similarity computations {}  edges {}  clusters {}\n"
             "pairs sharing a shingle: at most {} (sum of C(df,2))\n",
             stats.eligible, secs(t1 - t0), secs(t2 - t1), cpu, peak_mib(), input_mib, stats.units,
             stats.shingled, stats.similarity_computations, stats.edges, clusters,
             stats.shared_shingle_pair_bound);
  // Runs after the timings are taken, so its cost stays out of them; it can be set against the
  // bound printed above.
  if (exact) fmt::print("pairs sharing a shingle: exactly {}\n", exact_shared_pairs(handed));
  return 0;
}
