#include <fcntl.h>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <thread>

#include "common/executor.h"
#include "common/huge_pages.h"
#include "common/huge_pages_probe.h"
#include "common/thread.h"
#include "extract/block.h"
#include "extract/clean.h"
#include "extract/line_index.h"
#include "extract/prose.h"
#include "extract/source.h"
#include "extract/words.h"
#include "python/parse.h"

namespace bv {
namespace {

namespace fs = std::filesystem;

class ExtractTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("bv_extract_test_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string write(const std::string& name, std::string_view content) {
    std::string path = (dir_ / name).string();
    std::ofstream(path, std::ios::binary) << content;
    return path;
  }

  // Until a real parser is linked in, every text parses as an empty module.
  static bool parser_available() {
    python::Module m;
    return !python::parse_module("(", m);
  }

  fs::path dir_;
};

TEST_F(ExtractTest, SkipsWhatCannotBeMeasuredInInputOrder) {
  std::string missing = (dir_ / "missing.py").string();
  std::string latin1 = write("latin1.py", "# -*- coding: latin-1 -*-\n# caf\xE9\n");
  std::string pyi = write("stub.pyi", "x = 1\n");
  std::string txt = write("notes.py.txt", "x = 1\n");
  std::string bare = write(".py", "x = 1\n");
  std::string capital = write("UPPER.PY", "");
  std::string bad_name_missing = (dir_ / "gone.txt").string();
  std::string invalid_name = write("bad\xFFname.py", "\xFF");
  fs::create_directory(dir_ / "pkg.py");
  std::string directory = (dir_ / "pkg.py").string();

  ExtractionResult r = extract_prose(
      {missing, latin1, pyi, txt, bare, capital, bad_name_missing, invalid_name, directory});
  const std::string d = dir_.string();
  std::vector<SkippedFile> expected = {
      {missing, fmt::format("could not read {}: No such file or directory", missing)},
      {latin1, fmt::format("could not read {}: stream did not contain valid UTF-8", latin1)},
      {pyi, fmt::format("{} is not a source brevander extracts prose from", pyi)},
      {txt, fmt::format("{} is not a source brevander extracts prose from", txt)},
      {bare, fmt::format("{} is not a source brevander extracts prose from", bare)},
      {bad_name_missing,
       fmt::format("could not read {}: No such file or directory", bad_name_missing)},
      {fmt::format("{}/bad\uFFFDname.py", d),
       fmt::format("could not read {}/bad\uFFFDname.py: stream did not contain valid UTF-8", d)},
      {directory, fmt::format("could not read {}: Is a directory", directory)},
  };
  EXPECT_EQ(r.skipped, expected);
  EXPECT_TRUE(r.blocks.empty());
  EXPECT_TRUE(r.warnings.empty());
}

TEST_F(ExtractTest, FilesOfFourGibibytesAreSkippedUnread) {
  std::string path = write("huge.py", "");
  int fd = ::open(path.c_str(), O_WRONLY);
  ASSERT_GE(fd, 0);
  bool sized = ::ftruncate(fd, off_t(kMaxSourceBytes)) == 0;
  ::close(fd);
  if (!sized) GTEST_SKIP() << "no sparse files here";
  ExtractionResult r = extract_prose({path});
  ASSERT_EQ(r.skipped.size(), 1u);
  EXPECT_EQ(r.skipped[0].reason,
            fmt::format("could not read {}: the file is 4 GiB or larger, beyond what can be "
                        "measured",
                        path));
}

// A fifo put where a selected file stood is skipped at once. Should the
// reader open it blocking, a writer arriving after a while releases it with
// an empty text, which would be measured instead of skipped.
TEST_F(ExtractTest, AFifoInPlaceOfAFileIsSkippedWithoutWaiting) {
  std::string fifo = (dir_ / "swapped.py").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::atomic<bool> done = false;
  std::thread release([&] {
    for (int i = 0; i < 40 && !done; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
    if (fd >= 0) ::close(fd);
  });
  ExtractionResult r = extract_prose({fifo});
  done = true;
  release.join();
  ASSERT_EQ(r.skipped.size(), 1u);
  EXPECT_EQ(r.skipped[0].reason, fmt::format("could not read {}: not a regular file", fifo));
}

// A walked file is read where the walk found it, below the walk's start and
// through no link: a directory swapped for a link after the walk, or the
// file itself swapped for a link (to a device) or a fifo, is skipped with the
// walk's own reason, and nothing outside the tree is read or counted.
TEST_F(ExtractTest, WalkedFilesThatChangedKindAreSkippedAsTheWalkWould) {
  if (!parser_available()) GTEST_SKIP() << "no parser linked yet";
  const std::string tree = (dir_ / "tree").string() + "/";
  fs::create_directories(dir_ / "tree/pkg");
  fs::create_directories(dir_ / "outside/pkg");
  const std::string comment = "# a comment that stays\n";
  for (const char* name : {"pkg/a.py", "link.py", "zero.py", "fifo.py", "kept.py"})
    write(std::string("tree/") + name, comment);
  write("outside/pkg/a.py", "# a comment from outside the tree\n");
  const int fd = ::open(tree.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  const auto start = std::make_shared<const OpenDir>(fd);
  std::vector<SelectedFile> walked;
  for (const char* name : {"pkg/a.py", "link.py", "zero.py", "fifo.py", "kept.py"})
    walked.emplace_back(tree + name, start, tree.size());

  // Between the walk and the read.
  fs::remove_all(dir_ / "tree/pkg");
  fs::create_directory_symlink(dir_ / "outside/pkg", dir_ / "tree/pkg");
  fs::remove(dir_ / "tree/link.py");
  fs::create_symlink(dir_ / "outside/pkg/a.py", dir_ / "tree/link.py");
  fs::remove(dir_ / "tree/zero.py");
  fs::create_symlink("/dev/zero", dir_ / "tree/zero.py");
  fs::remove(dir_ / "tree/fifo.py");
  ASSERT_EQ(::mkfifo((tree + "fifo.py").c_str(), 0600), 0);

  for (unsigned threads : {1u, 2u}) {
    const ScopedExecutor pool(threads);
    ExtractionResult r = extract_prose(walked);
    ASSERT_EQ(r.blocks.size(), 1u);
    EXPECT_EQ(r.blocks[0].path, tree + "kept.py");
    EXPECT_EQ(r.skipped,
              (std::vector<SkippedFile>{
                  {tree + "pkg/a.py",
                   "a directory on the path to this file is now a symlink, which is not "
                   "followed, so this file was not measured"},
                  {tree + "link.py", "symlinks are not followed, so this file was not measured"},
                  {tree + "zero.py", "symlinks are not followed, so this file was not measured"},
                  {tree + "fifo.py", "not a regular file"},
              }));
  }
  // Named directly, the same paths are followed through their links.
  ExtractionResult named = extract_prose({tree + "pkg/a.py", tree + "link.py"});
  ASSERT_EQ(named.blocks.size(), 2u);
  EXPECT_TRUE(named.skipped.empty());
}

// The deepest nesting the parser allows, in the shapes that take the most
// stack per level, parses on extraction's threads whatever the build (the
// sanitizers' frames are several times larger).
TEST_F(ExtractTest, DeepestNestingTheParserAllowsIsMeasured) {
  if (!parser_available()) GTEST_SKIP() << "no parser linked yet";
  auto repeat = [](std::string_view s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
  };
  std::string indented;
  for (int i = 0; i < 99; ++i) indented += std::string(size_t(i), ' ') + "if x:\n";
  const std::vector<std::string> sources = {
      "x = " + repeat("(", 200) + "1" + repeat(")", 200) + "\n",
      "x = " + repeat("(lambda: lambda: lambda: lambda: ", 199) + "1" + repeat(")", 199) + "\n",
      "x = " + repeat("(a if b else a if b else a if b else a if b else ", 199) + "1" +
          repeat(")", 199) + "\n",
      indented + std::string(99, ' ') + "x = " + repeat("(lambda: lambda: lambda: lambda: ", 199) +
          "1" + repeat(")", 199) + "\n",
      repeat("f\"{", 149) + "1" + repeat("}\"", 149) + "\n",
  };
  std::vector<SelectedFile> paths;
  for (size_t i = 0; i < sources.size(); ++i)
    paths.push_back(write(fmt::format("deep{}.py", i), "# deep\n" + sources[i]));
  for (unsigned threads : {1u, 3u}) {
    const ScopedExecutor pool(threads);
    ExtractionResult r = extract_prose(paths);
    EXPECT_TRUE(r.skipped.empty()) << r.skipped[0].reason;
    EXPECT_EQ(r.blocks.size(), sources.size());
  }
}

TEST(IsPythonSourcePath, ExtensionOfTheLastComponent) {
  struct Case {
    const char* path;
    bool python;
  } cases[] = {
      {"a.py", true},   {"dir/a.PY", true},  {"a.pY", true}, {"x.y/.a.py", true},
      {"a.pyi", false}, {"a.py.txt", false}, {".py", false}, {"d/.py", false},
      {"..", false},    {"a.py/", false},    {"py", false},  {"..py", true},
      {"a.", false},    {"a.p", false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_python_source_path(c.path), c.python) << c.path;
}

// A block of `kind` over `range` of `text`, measured with its comparison
// words wanted.
ProseBlock measured(ProseKind kind, std::string_view text, TextRange range, TextArena& arena) {
  const LineIndex index(text);
  ProseBlock b;
  b.path = "m.py";
  b.kind = kind;
  b.first_line = index.line_of(range.start);
  b.last_line = index.line_of(range.end);
  BlockScratch scratch;
  measure_block(b, text, range, [](const ProseBlock&) { return true; }, arena, scratch);
  return b;
}

TEST(MeasureBlock, CountsNormalisedWordsAndComparesCleanedWords) {
  std::string_view text = "def f(x):\n"
                          "    r\"\"\"Add one to x.\n"
                          "\n"
                          "    Args:\n"
                          "        x: the number.\n"
                          "\n"
                          "    >>> f(1)\n"
                          "    2\n"
                          "    \"\"\"\n";
  uint32_t start = uint32_t(text.find("r\"\"\""));
  uint32_t end = uint32_t(text.rfind("\"\"\"") + 3);
  TextArena arena;
  ProseBlock b = measured(ProseKind::docstring, text, {start, end}, arena);
  EXPECT_EQ(b.comparison_words, "r add one to x 2");
  // "r add one to x args x the number f 1 2"
  EXPECT_EQ(b.word_count(), 12u);
}

TEST(MeasureBlock, CommentBlocksKeepEveryLineForComparison) {
  std::string_view text = "# Args:\r\n#   x: y\n\\\n# >>> f(a != b)\r# ```\n# -1\n# --\n";
  const uint32_t end = uint32_t(text.size() - 1);
  TextArena arena;
  ProseBlock b = measured(ProseKind::comment, text, {0, end}, arena);
  EXPECT_EQ(b.comparison_words, "args x y f a ! = b - 1");
  EXPECT_EQ(b.comparison_words, normalise(clean_for_comparison(text.substr(0, end)), true));
  EXPECT_EQ(b.word_count(), 7u);  // args x y f a b 1
}

// Scratch storage carries over from block to block, and a block's words
// stay where the arena put them while later blocks are measured.
TEST(MeasureBlock, LaterBlocksLeaveEarlierWordsAlone) {
  const std::string long_doc = "\"\"\"" + std::string(3000, 'w') + " tail\n\"\"\"";
  const std::string text = long_doc + "\n# a -1\n# b\n" + long_doc;
  const uint32_t doc = uint32_t(long_doc.size());
  const uint32_t comment_end = uint32_t(text.find("# b") + 3);
  const TextRange ranges[] = {
      {0, doc}, {doc + 1, comment_end}, {comment_end + 1, uint32_t(text.size())}};
  const ProseKind kinds[] = {ProseKind::docstring, ProseKind::comment, ProseKind::docstring};
  TextArena arena;
  BlockScratch scratch;
  std::vector<ProseBlock> blocks(3);
  for (size_t k = 0; k < 3; ++k) {
    blocks[k].kind = kinds[k];
    measure_block(
        blocks[k], text, ranges[k], [](const ProseBlock&) { return true; }, arena, scratch);
  }
  const std::string doc_words = std::string(3000, 'w') + " tail";
  EXPECT_EQ(blocks[0].comparison_words, doc_words);
  EXPECT_EQ(blocks[1].comparison_words, "a - 1 b");
  EXPECT_EQ(blocks[1].word_count(), 3u);
  EXPECT_EQ(blocks[2].comparison_words, doc_words);
}

struct FileCase {
  const char* name;
  const char* source;
  // One line per block: "kind first-last comparison words | marker codes".
  std::vector<std::string> blocks;
  std::vector<int> near_lines;  // lines of near-marker warnings
};

std::string describe(const ProseBlock& b) {
  std::string s = fmt::format("{} {}-{} {}", prose_kind_text(b.kind), b.first_line, b.last_line,
                              b.comparison_words);
  if (!b.marker.empty()) {
    s += " |";
    if (b.marker.all()) s += " *";
    for (RuleCode c : b.marker.codes()) s += fmt::format(" {}", rule_code_text(c));
    for (const std::string& u : b.marker.unrecognised()) s += fmt::format(" ?{}", u);
  }
  return s;
}

TEST_F(ExtractTest, BlocksOfParsedFiles) {
  if (!parser_available()) GTEST_SKIP() << "no parser linked yet";
  const FileCase cases[] = {
      {"module, class and method docstrings ordered by line",
       "\"\"\"Mod.\"\"\"\nclass C:\n    \"\"\"Cls.\"\"\"\n    def m(self):\n"
       "        \"\"\"Meth.\"\"\"\n",
       {"docstring 1-1 mod", "docstring 3-3 cls", "docstring 5-5 meth"},
       {}},
      {"a comment block and a docstring on the same lines: docstring first",
       "def f():\n    # !BVR002\n    \"\"\"Doc.\"\"\"  # trailing\n",
       {"docstring 3-3 doc | BVR002"},
       {}},
      {"a marker silences the whole joined block and splits groups",
       "# a\n# !BVR001,BVR003 why\n# b\n\n# c\nx = 1\n",
       {"comment 1-1 a", "comment 3-5 b c | BVR001 BVR003"},
       {}},
      {"a failed marker joins the block it meant to head and is warned about",
       "x = 1\n#!BVR001\n# body\n",
       {"comment 2-3 bvr001 body"},
       {2}},
      {"a shebang on line 1 is left out, and its near miss is still reported",
       "#!BVR001\n# body\n",
       {"comment 2-2 body"},
       {1}},
      {"a byte-order mark counts in offsets and the first line is own-line",
       "\xEF\xBB\xBF# !BVR001\n# body\n",
       {"comment 2-2 body | BVR001"},
       {}},
      {"lone carriage returns end lines",
       "# a\r# b\rx = 1\r# c\r",
       {"comment 1-2 a b", "comment 4-4 c"},
       {}},
      {"an empty file has nothing", "", {}, {}},
  };
  for (const FileCase& c : cases) {
    std::string path = write("case.py", c.source);
    ExtractionResult r = extract_prose({path});
    std::vector<std::string> got;
    for (const ProseBlock& b : r.blocks) got.push_back(describe(b));
    EXPECT_EQ(got, c.blocks) << c.name;
    std::vector<std::string> expected_warnings;
    for (int line : c.near_lines)
      expected_warnings.push_back(fmt::format(
          "warning: {}:{}: this is not an opt-out marker and silences nothing; the form is "
          "`# !BVR001` \u2014 `# !BVR001,BVR002` for several, `# !BVR*` for all",
          path, line));
    EXPECT_EQ(r.warnings, expected_warnings) << c.name;
    EXPECT_TRUE(r.skipped.empty()) << c.name;
  }
}

// Whether a block keeps its comparison words is asked of the finished
// block, marker and word count included; the answer decides nothing else.
TEST_F(ExtractTest, ComparisonWordsOnlyForTheBlocksAskedFor) {
  if (!parser_available()) GTEST_SKIP() << "no parser linked yet";
  const std::string a = write("a.py", "# one two three\n# four\nx = 1\n# !BVR003\n# five six\n"
                                      "def f():\n    \"\"\"Seven, eight.\"\"\"\n");
  const std::string b = write("b.py", "# nine\n");
  std::vector<std::string> asked;
  ExtractionResult r = extract_prose({a, b}, [&](const ProseBlock& block) {
    asked.push_back(fmt::format("{} {} {}", block.first_line, block.word_count(),
                                block.marker.names(RuleCode::BVR003)));
    return block.marker.empty() && block.word_count() != 1;
  });
  EXPECT_EQ(asked, (std::vector<std::string>{"1 4 false", "5 2 true", "7 2 false", "1 1 false"}));
  // Moved as the driver keeps it: the views stay valid.
  const ExtractionResult kept = std::move(r);
  std::vector<std::string> got;
  for (const ProseBlock& block : kept.blocks)
    got.push_back(fmt::format("{}:{} {} [{}]", block.path, block.first_line, block.word_count(),
                              block.comparison_words));
  EXPECT_EQ(got, (std::vector<std::string>{
                     fmt::format("{}:1 4 [one two three four]", a),
                     fmt::format("{}:5 2 []", a),
                     fmt::format("{}:7 2 [seven eight]", a),
                     fmt::format("{}:1 1 []", b),
                 }));
  // One copy of a path serves all of its file's blocks.
  ASSERT_EQ(kept.blocks.size(), 4u);
  EXPECT_EQ(kept.blocks[0].path.data(), kept.blocks[2].path.data());
}

TEST_F(ExtractTest, ASyntaxErrorSkipsTheWholeFile) {
  if (!parser_available()) GTEST_SKIP() << "no parser linked yet";
  std::string good = write("good.py", "# fine\n");
  std::string bad = write("bad.py", "# fine\ndef f(:\n    \"\"\"Doc.\"\"\"\n");
  ExtractionResult r = extract_prose({bad, good});
  ASSERT_EQ(r.skipped.size(), 1u);
  EXPECT_EQ(r.skipped[0].path, bad);
  EXPECT_TRUE(r.skipped[0].reason.starts_with("could not parse Python source: "));
  EXPECT_NE(r.skipped[0].reason.find(" at byte range "), std::string::npos);
  ASSERT_EQ(r.blocks.size(), 1u);
  EXPECT_EQ(r.blocks[0].path, good);
}

// The outcome of extract_prose(paths), one line per block and per skipped
// file, from a child process whose address space may grow by `room` bytes
// over what it holds when it starts; a child that dies says so.
std::string extract_in_limited_memory(const std::vector<SelectedFile>& paths, size_t room) {
  int fds[2];
  if (::pipe(fds) != 0) return "no pipe";
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    long pages = 0;
    if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
      if (std::fscanf(statm, "%ld", &pages) != 1) pages = 0;
      std::fclose(statm);
    }
    if (pages == 0) ::_exit(2);
    const rlim_t limit = rlim_t(pages) * rlim_t(::sysconf(_SC_PAGESIZE)) + room;
    const rlimit rl{limit, limit};
    if (::setrlimit(RLIMIT_AS, &rl) != 0) ::_exit(3);
    ExtractionResult r = extract_prose(paths);
    std::string out;
    for (const ProseBlock& b : r.blocks)
      out +=
          fmt::format("{} {} {}-{}\n", b.path, prose_kind_text(b.kind), b.first_line, b.last_line);
    for (const SkippedFile& f : r.skipped) out += fmt::format("{}: {}\n", f.path, f.reason);
    if (::write(fds[1], out.data(), out.size()) != ssize_t(out.size())) ::_exit(4);
    ::_exit(0);
  }
  ::close(fds[1]);
  std::string got;
  char buf[4096];
  for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) got.append(buf, size_t(n));
  ::close(fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    got += fmt::format("child ended with status {:#x}\n", status);
  return got;
}

// A file that runs out of memory once some of its blocks are made leaves
// none of them behind, and the next file is measured as usual.
// What `extract` returns when run on an executor of `threads` threads.
template <class Extract>
ExtractionResult in_threads(unsigned threads, Extract&& extract) {
  const ScopedExecutor pool(threads);
  return extract();
}

// Everything a run reads from an extraction, one line per item.
std::string render(const ExtractionResult& r) {
  std::string out;
  for (const ProseBlock& b : r.blocks)
    out += fmt::format("{} {} {}-{} {} [{}]\n", b.path, int(b.kind), b.first_line, b.last_line,
                       b.word_count(), b.comparison_words);
  for (const SkippedFile& s : r.skipped) out += fmt::format("skip {}: {}\n", s.path, s.reason);
  for (const std::string& w : r.warnings) out += "warn " + w + "\n";
  return out;
}

TEST_F(ExtractTest, ThreadsShareTheFilesWithoutChangingTheResult) {
  if (!parser_available()) GTEST_SKIP() << "no parser linked yet";
  // Enough files for many batches, with blocks, markers that warn, and
  // files that are skipped, spread unevenly.
  std::vector<SelectedFile> paths;
  for (int i = 0; i < 300; ++i) {
    std::string source = fmt::format("# file {} says\n# something here\n", i);
    if (i % 7 == 0) source += "def f(:\n";
    if (i % 11 == 0) source += "x = 1\n# see BVR001 here\n# and more\n";
    if (i % 13 == 0) source += std::string(size_t(i) * 50, '#') + "\n";
    source += fmt::format("def g():\n    \"\"\"Docstring number {} of the tree.\"\"\"\n", i);
    paths.push_back(write(fmt::format("f{:03}.py", i), source));
    if (i % 50 == 0) paths.push_back((dir_ / fmt::format("missing{}.py", i)).string());
  }
  // Some blocks keep their comparison words, whose storage each thread
  // hands over to the result.
  const ComparisonWanted wanted = [](const ProseBlock& b) { return b.word_count() % 2 == 0; };
  const std::string one = render(in_threads(1, [&] { return extract_prose(paths, wanted); }));
  EXPECT_NE(one.find("skip"), std::string::npos);
  EXPECT_NE(one.find("warn"), std::string::npos);
  EXPECT_NE(one.find("[docstring number"), std::string::npos);
  for (unsigned threads : {2u, 3u, 8u})
    EXPECT_EQ(render(in_threads(threads, [&] { return extract_prose(paths, wanted); })), one);
}

// Kept files name their blocks and the digest of their bytes, whichever
// thread measured them: the block ranges move with the blocks when the
// threads' results are joined.
TEST_F(ExtractTest, KeptFilesNameTheirBlocksAndBytesInAnyThreads) {
  if (!parser_available()) GTEST_SKIP() << "no parser linked yet";
  std::vector<SelectedFile> paths;
  std::vector<std::string> contents;
  for (int i = 0; i < 200; ++i) {
    std::string source;
    for (int k = 0; k < i % 4; ++k) source += fmt::format("# block {} of {}\nx{} = 1\n", k, i, k);
    if (i % 9 == 0) source += "def f(:\n";  // skipped: not kept
    // A long file keeps one thread busy with the first batch while the
    // others measure the rest, whose blocks then come after its.
    if (i == 1) source = std::string(size_t(1) << 20, '#') + "\n" + source;
    contents.push_back(source);
    paths.push_back(write(fmt::format("f{:03}.py", i), source));
  }
  for (unsigned threads : {1u, 3u}) {
    const ExtractionResult r = in_threads(threads, [&] {
      return extract_prose_as_found(
          [&](const PathSink& found) {
            for (const SelectedFile& p : paths) found(p);
          },
          [](const ProseBlock&) { return false; }, KeepFiles::yes);
    });
    size_t blocks = 0;
    for (const MeasuredFile& f : r.files) {
      ASSERT_LT(f.first_block, f.end_block);
      EXPECT_EQ(f.first_block, blocks);  // in file order, covering every block
      blocks = f.end_block;
      const size_t i = size_t(std::stoi(f.file.path.substr(f.file.path.size() - 6, 3)));
      EXPECT_EQ(f.digest, digest_bytes(contents[i])) << f.file.path;
      EXPECT_EQ(f.end_block - f.first_block, size_t(i % 4)) << f.file.path;
      for (size_t b = f.first_block; b < f.end_block; ++b) EXPECT_EQ(r.blocks[b].path, f.file.path);
    }
    EXPECT_EQ(blocks, r.blocks.size());
    EXPECT_EQ(r.files.size(), 133u);  // 150 with blocks (i % 4 != 0), 17 of them do not parse
  }
  // Without asking, nothing is kept.
  EXPECT_TRUE(extract_prose(paths).files.empty());
}

// A text in memory is measured as a file of that content is.
TEST_F(ExtractTest, TextInMemoryIsMeasuredAsAFile) {
  if (!parser_available()) GTEST_SKIP() << "no parser linked yet";
  const std::string source = "# !BVR003\n# one two\n# three\ndef f():\n    \"\"\"Doc here.\"\"\"\n";
  const std::string path = write("m.py", source);
  const std::string from_file = render(extract_prose({SelectedFile(path)}));
  auto from_text = extract_text(source, path);
  ASSERT_TRUE(from_text);
  EXPECT_EQ(render(*from_text), from_file);
  EXPECT_FALSE(extract_text("def f(:\n", "x.py"));
  EXPECT_FALSE(extract_text("\xFF", "x.py"));
}

// When the system starts no thread for the executor, the calling thread
// measures the files itself if its stack is deep enough for any file, and
// otherwise skips them, saying why.
TEST_F(ExtractTest, WithoutThreadsTheCallingThreadMeasuresOrSaysWhy) {
#if defined(BREVANDER_EMULATED)
  GTEST_SKIP() << "the emulator runs out of memory mapping the stack rather than refusing it";
#endif
  if (!parser_available()) GTEST_SKIP() << "no parser linked yet";
  std::vector<SelectedFile> paths;
  for (int i = 0; i < 70; ++i)
    paths.push_back(write(fmt::format("f{:03}.py", i), fmt::format("# file {}\n", i)));
  const std::string want = render(in_threads(2, [&] { return extract_prose(paths); }));
  const ScopedExecutor none(4, size_t(1) << 46);  // more stack than any system maps
  ASSERT_EQ(none.executor().workers(), 0u);
  const ExtractionResult got = extract_prose(paths);
  if (stack_left() >= (size_t(4) << 20)) {
    EXPECT_EQ(render(got), want);
  } else {
    ASSERT_EQ(got.skipped.size(), paths.size());
    EXPECT_EQ(got.skipped[0].reason,
              fmt::format("could not measure {}: no thread with the stack parsing needs could be "
                          "started",
                          paths[0].path));
  }
}

TEST_F(ExtractTest, PathsMeasuredAsTheyAreFoundGiveTheSameResult) {
  if (!parser_available()) GTEST_SKIP() << "no parser linked yet";
  std::vector<SelectedFile> paths;
  for (int i = 0; i < 100; ++i)
    paths.push_back(write(fmt::format("f{:03}.py", i),
                          i % 9 == 0 ? std::string("def f(:\n")
                                     : fmt::format("# file {} says\n# something here\n", i)));
  const ComparisonWanted all = [](const ProseBlock&) { return true; };
  const std::string want = render(in_threads(1, [&] { return extract_prose(paths, all); }));
  // Any count of paths, a whole number of batches or not, none at all, with
  // the threads kept waiting between paths.
  for (size_t count : {size_t(0), size_t(1), size_t(32), size_t(64), size_t(100)})
    for (unsigned threads : {1u, 2u, 5u}) {
      const std::vector<SelectedFile> some(paths.begin(), paths.begin() + std::ptrdiff_t(count));
      const ExtractionResult got = in_threads(threads, [&] {
        return extract_prose_as_found(
            [&](const PathSink& found) {
              for (size_t i = 0; i < some.size(); ++i) {
                if (i % 10 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
                found(some[i]);
              }
            },
            all);
      });
      EXPECT_EQ(render(got), render(in_threads(1, [&] { return extract_prose(some, all); })))
          << count << " " << threads;
    }
  EXPECT_EQ(render(extract_prose_as_found(
                [&](const PathSink& found) {
                  for (const SelectedFile& p : paths) found(p);
                },
                all)),
            want);
  // A producer that fails still lets the threads finish and end.
  EXPECT_THROW(in_threads(3,
                          [&] {
                            return extract_prose_as_found(
                                [&](const PathSink& found) {
                                  for (size_t i = 0; i < 40; ++i) found(paths[i]);
                                  throw std::runtime_error("walk failed");
                                },
                                all);
                          }),
               std::runtime_error);
}

// A run of many blocks writes each once: their storage is asked for huge
// pages before it is written, so that it faults a huge page at a time.
TEST_F(ExtractTest, ManyBlocksAreHeldInHugePages) {
  if (!parser_available()) GTEST_SKIP() << "no parser linked yet";
  std::string source;
  for (int i = 0; i < 1000; ++i) source += fmt::format("# block {}\nx = {}\n", i, i);
  std::vector<SelectedFile> paths;
  for (int f = 0; f < 100; ++f) paths.push_back(write(fmt::format("f{:03}.py", f), source));
  for (unsigned threads : {1u, 3u}) {
    const ExtractionResult r = in_threads(
        threads, [&] { return extract_prose(paths, [](const ProseBlock&) { return false; }); });
    ASSERT_EQ(r.blocks.size(), 100000u);
    const uintptr_t begin = reinterpret_cast<uintptr_t>(r.blocks.data());
    const uintptr_t whole = (begin + kHugePageBytes - 1) & ~(kHugePageBytes - 1);
    const uintptr_t end = reinterpret_cast<uintptr_t>(r.blocks.data() + r.blocks.size());
    ASSERT_LT(whole + kHugePageBytes, end);
    const auto asked = asked_for_huge_pages(reinterpret_cast<const void*>(whole));
    if (!asked) GTEST_SKIP() << "the kernel does not tell huge-page advice";
    EXPECT_TRUE(*asked) << threads << " threads";
  }
}

TEST_F(ExtractTest, OutOfMemoryInAFileSkipsItAndGoesOn) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer does not run under an address-space limit";
#endif
#if defined(BREVANDER_EMULATED)
  GTEST_SKIP() << "the emulator ignores address-space limits";
#endif
  if (!parser_available()) GTEST_SKIP() << "no parser linked yet";
  // A comment block, then a docstring whose block needs more than the room
  // left once the file has been read.
  constexpr size_t kDocstring = size_t(32) << 20;
  std::string source = "# head\n\"\"\"" + std::string(kDocstring, 'w') + "\"\"\"\n";
  const std::string big = write("big.py", source);
  const std::string small = write("small.py", "# tail\n");
  source = {};
  EXPECT_EQ(
      extract_in_limited_memory({big, small}, kDocstring * 3 / 2),
      fmt::format("{} comment 1-1\n{}: could not measure {}: out of memory\n", small, big, big));
}

}  // namespace
}  // namespace bv
