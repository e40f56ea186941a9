// Throughput of Gitignore::matched for a typical Python project's .gitignore.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include <fmt/format.h>

#include "ignore/gitignore.h"

namespace {

// Mixes the shapes the matcher sorts lines into: exact names, directory-only names, `*.ext`, other
// `*literal` suffixes, a bracket class, a negation, an anchored line and a `**` pattern that needs
// the general matcher.
constexpr const char* kGitignore = R"(# Byte-compiled / optimized / DLL files
__pycache__/
*.py[cod]
*$py.class
*.so
.Python
build/
develop-eggs/
dist/
downloads/
eggs/
.eggs/
lib64/
parts/
sdist/
var/
wheels/
*.egg-info/
.installed.cfg
*.egg
MANIFEST
*.manifest
*.spec
pip-log.txt
htmlcov/
.tox/
.nox/
.coverage
.coverage.*
.cache
nosetests.xml
coverage.xml
*.cover
.hypothesis/
.pytest_cache/
*.mo
*.pot
*.log
local_settings.py
db.sqlite3
docs/_build/
target/
.ipynb_checkpoints
.python-version
celerybeat-schedule
*.sage.py
.env
.venv
env/
venv/
!venv/keep.py
/site
.mypy_cache/
src/**/generated_*.py
)";

struct Query {
  std::string path;
  bool is_dir;
};

void BM_GitignoreMatched(benchmark::State& state) {
  const std::string root = "/home/dev/projects/example-service";
  // Every query path begins with this root, so `matched` must strip it on each call.
  bv::ignore::Gitignore g = bv::ignore::Gitignore::build_lenient(root, kGitignore);
  std::vector<Query> queries;
  const char* packages[] = {"core", "api", "models", "utils", "cli", "storage", "net", "ui"};
  const char* dirs[] = {"src", "tests", "tools", "docs", "legacy", "src/app/sub"};
  // Each of the 6 × 8 directories yields 16 queries (the directory, 12 modules and 3 files), 768
  // in all.
  for (const char* d : dirs)
    for (const char* p : packages) {
      std::string dir = fmt::format("{}/{}/{}", root, d, p);
      queries.push_back({dir, true});
      for (int i = 0; i < 12; ++i)
        queries.push_back({fmt::format("{}/mod_{}{}.py", dir, p, i), false});
      queries.push_back({dir + "/__pycache__", true});
      queries.push_back({dir + "/notes.log", false});
      queries.push_back({dir + "/data.json", false});
    }
  size_t ignored = 0;
  // Summing the Ignore verdicts and passing the sum to DoNotOptimize keeps the calls from being
  // removed.
  for (auto _ : state)
    for (const Query& q : queries)
      ignored += g.matched(q.path, q.is_dir) == bv::ignore::Match::Ignore;
  benchmark::DoNotOptimize(ignored);
  // Counting one item per query makes the rate read as paths matched per second.
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * queries.size()));
}
BENCHMARK(BM_GitignoreMatched);

}  // namespace

BENCHMARK_MAIN();
