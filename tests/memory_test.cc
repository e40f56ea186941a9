// The memory a run takes for what it reports: a finding is a few words
// while the run holds it, and a report is written as it is made, never held
// whole. Peak memory is measured on the binary, in a generated tree.
#include <fcntl.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace {

// Under the address sanitizer smaller trees keep the test quick, and freed
// memory is handed back at once instead of being held in quarantine, which
// would count every short-lived string of the run.
#if defined(__SANITIZE_ADDRESS__)
constexpr size_t kScale = 4;
void prepare_child_environment() {
  const char* given = std::getenv("ASAN_OPTIONS");
  std::string options = given ? given : "";
  options += ":quarantine_size_mb=0:thread_local_quarantine_size_kb=0";
  ::setenv("ASAN_OPTIONS", options.c_str(), 1);
}
#else
constexpr size_t kScale = 1;
void prepare_child_environment() {}
#endif

class TempTree {
 public:
  TempTree() {
    std::string tmpl = (fs::temp_directory_path() / "memory-test-XXXXXX").string();
    root_ = ::mkdtemp(tmpl.data());
  }
  ~TempTree() {
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }
  const fs::path& root() const { return root_; }
  void write(const std::string& name, const std::string& text) const {
    fs::create_directories((root_ / name).parent_path());
    std::ofstream(root_ / name, std::ios::binary) << text;
  }

 private:
  fs::path root_;
};

struct Outcome {
  int code = -1;
  long peak_kib = 0;  // the child's peak resident set
};

// `check --format <format> <dir>` with standard output and error thrown
// away, so that the report itself takes no memory here.
Outcome check_once(const fs::path& dir, const char* format) {
  pid_t pid = fork();
  if (pid == 0) {
    prepare_child_environment();
    // Counted in 4 KiB pages: with transparent huge pages a heap that has
    // just grown into a 2 MiB page moves the peak by whole megabytes, which
    // is not what these tests measure (the program runs as well without).
    ::prctl(PR_SET_THP_DISABLE, 1, 0, 0, 0);
    int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 1);
    ::dup2(null, 2);
    ::execl(BREVANDER_BINARY, BREVANDER_BINARY, "check", "--format", format, dir.c_str(),
            static_cast<char*>(nullptr));
    ::_exit(127);
  }
  int status = 0;
  rusage usage{};
  ::wait4(pid, &status, 0, &usage);
  return Outcome{WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status), usage.ru_maxrss};
}

// The same, run three times, with the smallest peak: where the threads
// happen to meet moves one run's peak by a few hundred KiB; the smallest of
// three is what the run needs.
Outcome check(const fs::path& dir, const char* format) {
  Outcome best = check_once(dir, format);
  for (int i = 1; i < 3; ++i) {
    const Outcome next = check_once(dir, format);
    EXPECT_EQ(next.code, best.code);
    best.peak_kib = std::min(best.peak_kib, next.peak_kib);
  }
  return best;
}

// `files` files of `per_file` copies of `unit`.
void write_files(const TempTree& tree, const std::string& dir, size_t files, size_t per_file,
                 const std::string& unit) {
  std::string text;
  for (size_t i = 0; i < per_file; ++i) text += unit;
  for (size_t f = 0; f < files; ++f) tree.write(dir + "/pkg/m" + std::to_string(f) + ".py", text);
}

// Hundreds of thousands of one-word comments over a limit of none: a run
// that reports each takes at most 100 bytes a finding more than the same run
// with the rule ignored, which holds the same blocks.
TEST(Memory, VolumeFindingsTakeAFewWordsEach) {
  const size_t files = 300 / kScale, per_file = 1000;
  const size_t findings = files * per_file;
  TempTree tree;
  write_files(tree, "reported", files, per_file, "#a\nx\n");
  tree.write("reported/pyproject.toml", "[tool.brevander]\ncomment-max-volume = 0\n");
  write_files(tree, "ignored", files, per_file, "#a\nx\n");
  tree.write("ignored/pyproject.toml",
             "[tool.brevander]\ncomment-max-volume = 0\nignore = [\"BVR001\"]\n");

  for (const char* format : {"json", "text"}) {
    SCOPED_TRACE(format);
    Outcome without = check(tree.root() / "ignored", format);
    Outcome with = check(tree.root() / "reported", format);
    EXPECT_EQ(without.code, 0);
    EXPECT_EQ(with.code, 1);
    const double per_finding = double(with.peak_kib - without.peak_kib) * 1024 / double(findings);
    EXPECT_LE(per_finding, 100.0) << with.peak_kib << " KiB reported, " << without.peak_kib
                                  << " KiB ignored, for " << findings << " findings";
  }
}

// One repeated explanation in 200,000 places is one finding. The JSON
// report lists every place, some 150 bytes each; it is written as it is
// made, so the run takes hardly more than the text report, which lists ten.
TEST(Memory, AFindingOfManyPlacesIsNotHeldWhole) {
  const size_t files = 200 / kScale, per_file = 1000;
  const size_t places = files * per_file;
  TempTree tree;
  write_files(tree, "tree", files, per_file,
              "# one two three four five six seven eight\n# nine ten\nx\n");
  Outcome text = check(tree.root() / "tree", "text");
  Outcome json = check(tree.root() / "tree", "json");
  EXPECT_EQ(text.code, 1);
  EXPECT_EQ(json.code, 1);
  const double per_place = double(json.peak_kib - text.peak_kib) * 1024 / double(places);
  EXPECT_LE(per_place, 20.0) << text.peak_kib << " KiB for text, " << json.peak_kib
                             << " KiB for JSON, for " << places << " places";
}

}  // namespace
