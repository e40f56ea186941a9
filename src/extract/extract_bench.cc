// Word normalisation over real prose, and whole-file extraction, on a tree of
// Python sources named by BREVANDER_BENCH_PY_DIR (for example an unpacked
// standard library). Without it every benchmark is skipped.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "common/utf8.h"
#include "extract/clean.h"
#include "extract/comment_blocks.h"
#include "extract/line_index.h"
#include "extract/prose.h"
#include "extract/source.h"
#include "extract/words.h"
#include "python/parse.h"

namespace {

namespace fs = std::filesystem;

// Loaded once per process; `sources` holds only the files that could be read, so it can be shorter
// than `paths` and its entries need not line up with them.
struct Corpus {
  std::vector<std::string> paths;
  std::vector<std::string> sources;
  std::vector<std::string> prose;  // comment block and docstring texts
  size_t prose_bytes = 0;
  size_t source_bytes = 0;
};

// Prose found without a parser: runs of own-line `#` comments and
// triple-quoted strings.
void scan_prose(const std::string& src, std::vector<std::string>& out) {
  size_t i = 0;
  std::string comments;
  while (i < src.size()) {
    size_t eol = src.find('\n', i);
    if (eol == std::string::npos) eol = src.size();
    std::string_view line(src.data() + i, eol - i);
    size_t first = line.find_first_not_of(" \t");
    if (first != std::string_view::npos && line[first] == '#') {
      // The comment is kept from its '#' on, without its indentation, and each line ends with a
      // newline.
      comments.append(line.substr(first)).push_back('\n');
    } else if (!comments.empty()) {
      out.push_back(std::move(comments));
      comments.clear();
    }
    // At the last line `eol` equals the size, so this steps one past the end and ends the loop.
    i = eol + 1;
  }
  // Each quote kind is searched on its own, pairing openers and closers in turn: `"""a""" x
  // """b"""` gives two texts, each with its quotes; an opener with no closer ends the search.
  for (const char* quote : {"\"\"\"", "'''"}) {
    for (size_t at = src.find(quote); at != std::string::npos;) {
      size_t close = src.find(quote, at + 3);
      if (close == std::string::npos) break;
      out.push_back(src.substr(at, close + 3 - at));
      at = src.find(quote, close + 3);
    }
  }
}

const Corpus* corpus() {
  // A function-local static, so the corpus is built once, on first call, and is never freed.
  static const Corpus* loaded = [] {
    const char* dir = std::getenv("BREVANDER_BENCH_PY_DIR");
    // An unset or empty variable gives no corpus, which every benchmark turns into a skip.
    if (!dir || !*dir) return static_cast<Corpus*>(nullptr);
    auto* c = new Corpus;
    for (const auto& e : fs::recursive_directory_iterator(dir))
      if (e.is_regular_file() && e.path().extension() == ".py") c->paths.push_back(e.path());
    // Sorting fixes the order whatever order the directory walk returns.
    std::sort(c->paths.begin(), c->paths.end());
    for (const std::string& p : c->paths) {
      std::string text;
      // Files that cannot be read are left out of both the sources and the byte total.
      if (bv::read_source(p, text)) {
        c->source_bytes += text.size();
        c->sources.push_back(std::move(text));
      }
    }
    // The texts of the blocks extraction makes, from the same ranges.
    bv::python::Module module;
    for (const std::string& s : c->sources) {
      // Sources that are not UTF-8 or do not parse give no prose; `module` is reused from file to
      // file.
      if (!bv::utf8::is_valid(s) ||
          !bv::python::parse_module(s, module, bv::python::Utf8Text::checked))
        continue;
      const bv::LineIndex index(s);
      std::vector<bv::TextRange> ranges = bv::find_comment_blocks(s, module.comments, index);
      // Comment blocks come before docstrings here rather than in line order, which makes no
      // difference to the time taken to process them all.
      ranges.insert(ranges.end(), module.docstrings.begin(), module.docstrings.end());
      for (bv::TextRange r : ranges) c->prose.push_back(s.substr(r.start, r.end - r.start));
    }
    if (c->prose.empty())  // no parser linked yet
      for (const std::string& s : c->sources) scan_prose(s, c->prose);
    for (const std::string& p : c->prose) c->prose_bytes += p.size();
    return c;
  }();
  return loaded;
}

template <typename F>
void over_prose(benchmark::State& state, F f) {
  const Corpus* c = corpus();
  if (!c) {
    state.SkipWithError("set BREVANDER_BENCH_PY_DIR to a tree of Python files");
    return;
  }
  // One iteration processes every prose text once, so the throughput is `prose_bytes` per
  // iteration.
  for (auto _ : state)
    for (const std::string& text : c->prose) f(text);
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(c->prose_bytes));
  state.counters["blocks"] = double(c->prose.size());
}

void BM_Normalise(benchmark::State& state) {
  over_prose(state,
             [](const std::string& t) { benchmark::DoNotOptimize(bv::normalise(t, false)); });
}

void BM_NormaliseKeepingOperators(benchmark::State& state) {
  over_prose(state, [](const std::string& t) { benchmark::DoNotOptimize(bv::normalise(t, true)); });
}

void BM_CleanForComparison(benchmark::State& state) {
  over_prose(state,
             [](const std::string& t) { benchmark::DoNotOptimize(bv::clean_for_comparison(t)); });
}

// What every block costs: both word forms.
void BM_BothWordForms(benchmark::State& state) {
  over_prose(state, [](const std::string& t) {
    benchmark::DoNotOptimize(bv::normalise(t, false));
    // The comparison form is the cleaned text normalised with operators kept, as measuring a block
    // produces it.
    benchmark::DoNotOptimize(bv::normalise(bv::clean_for_comparison(t), true));
  });
}

void BM_Parse(benchmark::State& state) {
  const Corpus* c = corpus();
  if (!c) {
    state.SkipWithError("set BREVANDER_BENCH_PY_DIR to a tree of Python files");
    return;
  }
  // The module is reused across files and iterations, so its storage is not counted anew each
  // time.
  bv::python::Module m;
  for (auto _ : state)
    for (const std::string& s : c->sources)
      benchmark::DoNotOptimize(bv::python::parse_module(s, m).has_value());
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(c->source_bytes));
}

// Reading, parsing and extracting every file, as a run does.
void BM_ExtractProse(benchmark::State& state) {
  const Corpus* c = corpus();
  if (!c) {
    state.SkipWithError("set BREVANDER_BENCH_PY_DIR to a tree of Python files");
    return;
  }
  // Each path string becomes a file named directly, not one found by a walk.
  const std::vector<bv::SelectedFile> files(c->paths.begin(), c->paths.end());
  for (auto _ : state) benchmark::DoNotOptimize(bv::extract_prose(files));
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(c->source_bytes));
}

BENCHMARK(BM_Normalise)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NormaliseKeepingOperators)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CleanForComparison)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BothWordForms)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Parse)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExtractProse)->Unit(benchmark::kMillisecond);

}  // namespace

// The corpus is loaded before any benchmark runs, so that a profiler that
// counts inside the benchmark functions sees only the work measured.
int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  // Unrecognised flags end the run with status 1 before the corpus is loaded.
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  corpus();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
