#include "walk/select.h"

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace bv {
namespace {

namespace fs = std::filesystem;

// A fresh directory that is the working directory for the test's duration.
class SelectTest : public testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "select-test-XXXXXX").string();
    root_ = fs::canonical(::mkdtemp(tmpl.data())).string();
    before_ = fs::current_path();
    fs::current_path(root_);
  }
  void TearDown() override {
    fs::current_path(before_);
    std::system(("chmod -R u+rwx '" + root_ + "' 2>/dev/null").c_str());
    fs::remove_all(root_);
  }
  static void add(const std::string& rel) {
    if (rel.ends_with('/')) {
      fs::create_directories(rel);
      return;
    }
    if (fs::path(rel).has_parent_path()) fs::create_directories(fs::path(rel).parent_path());
    std::ofstream(rel) << "x = 1\n";
  }
  // A configuration beside the tree root with these `exclude` globs.
  ToolConfig config_excluding(std::vector<std::string> globs) const {
    ToolConfig config;
    config.exclude = std::move(globs);
    config.source.config_path = root_ + "/pyproject.toml";
    return config;
  }
  // A selection sorted, with the files' paths apart.
  struct Selected {
    std::vector<std::string> files;
    std::vector<std::string> excluded;
    std::vector<SkippedFile> skipped;
    std::vector<SelectedFile> entries;  // as selected, in the order found
  };
  Selected select(const std::string& path, const ToolConfig& config = {}) {
    auto sel = select_files(path, config);
    EXPECT_TRUE(sel.has_value()) << (sel ? "" : sel.error().text());
    if (!sel) return {};
    Selected out;
    for (const SelectedFile& f : sel->files) out.files.push_back(f.path);
    std::sort(out.files.begin(), out.files.end());
    out.excluded = std::move(sel->excluded);
    std::sort(out.excluded.begin(), out.excluded.end());
    out.skipped = std::move(sel->skipped);
    std::sort(out.skipped.begin(), out.skipped.end(),
              [](const SkippedFile& a, const SkippedFile& b) { return a.path < b.path; });
    out.entries = std::move(sel->files);
    return out;
  }

  std::string root_;
  fs::path before_;
};

using Paths = std::vector<std::string>;
using Skipped = std::vector<SkippedFile>;

TEST(HasPythonExtension, Names) {
  struct Case {
    const char* name;
    bool want;
  } cases[] = {{"a.py", true},   {"A.PY", true},      {"Mod.Py", true}, {"x.y.py", true},
               {"a.pyi", false}, {"a.py.bak", false}, {".py", false},   {"py", false},
               {"a.p", false},   {"..", false},       {"", false},      {"a.px", false},
               {"a.qy", false},  {"a.", false},       {"..py", true},   {"a.p\xd9", false}};
  for (const Case& c : cases) EXPECT_EQ(has_python_extension(c.name), c.want) << c.name;
}

TEST_F(SelectTest, PathErrors) {
  add("mod.pyi");
  add("README");
  add("pkg.py/inner.py");
  struct Case {
    const char* path;
    bool not_python;  // else no such path
  } cases[] = {{"missing.py", false},
               {"missing/", false},
               {"README/", false},
               {"mod.pyi", true},
               {"README", true}};
  for (const Case& c : cases) {
    auto sel = select_files(c.path, {});
    ASSERT_FALSE(sel.has_value()) << c.path;
    const SelectError::Kind& kind = sel.error().kind;
    if (c.not_python) {
      ASSERT_TRUE(std::holds_alternative<SelectError::NotPython>(kind)) << c.path;
      EXPECT_EQ(std::get<SelectError::NotPython>(kind).path, c.path);
    } else {
      ASSERT_TRUE(std::holds_alternative<SelectError::NoSuchPath>(kind)) << c.path;
      EXPECT_EQ(std::get<SelectError::NoSuchPath>(kind).path, c.path);
    }
  }
  // A directory with a Python name is walked, never refused.
  EXPECT_EQ(select("pkg.py").files, Paths{"pkg.py/inner.py"});
}

TEST_F(SelectTest, WalkResultsSortedByType) {
  for (const char* p : {"Mod.PY", "a.pyi", "notes.txt", "pkg.py/b.py", "real/c.py", ".venv/d.py"})
    add(p);
  fs::create_symlink("Mod.PY", "link.py");
  fs::create_directory_symlink("real", "dirlink.py");
  fs::create_directory_symlink("real", "dirlink");
  fs::create_symlink("notes.txt", "textlink");
  ASSERT_EQ(::mkfifo("pipe.py", 0644), 0);
  ASSERT_EQ(::mkfifo("pipe", 0644), 0);

  Selected sel = select(".");
  EXPECT_EQ(sel.files, (Paths{"./Mod.PY", "./pkg.py/b.py", "./real/c.py"}));
  EXPECT_EQ(sel.skipped,
            (Skipped{{"./dirlink.py", "symlinks are not followed, so this file was not measured"},
                     {"./link.py", "symlinks are not followed, so this file was not measured"},
                     {"./pipe.py", "not a regular file"}}));
  EXPECT_TRUE(sel.excluded.empty());

  // Named directly, a hidden file or a link to a Python file is measured, and
  // a fifo with a Python name is skipped.
  EXPECT_EQ(select(".venv/d.py").files, Paths{".venv/d.py"});
  EXPECT_EQ(select("link.py").files, Paths{"link.py"});
  EXPECT_EQ(select("pipe.py").skipped, (Skipped{{"pipe.py", "not a regular file"}}));
  EXPECT_EQ(select("pipe").skipped, Skipped{});
}

TEST_F(SelectTest, ReportedPathsKeepTheShapeTyped) {
  add("src/pkg/a.py");
  add("src/vendor/v.py");
  for (bool with_exclude : {false, true}) {
    ToolConfig config = with_exclude ? config_excluding({"vendor"}) : ToolConfig{};
    auto excluded = [&](Paths p) { return with_exclude ? p : Paths{}; };
    struct Case {
      std::string path;
      Paths files, excluded;
    } cases[] = {
        {".", {"./src/pkg/a.py"}, excluded({"./src/vendor"})},
        {"src", {"src/pkg/a.py"}, excluded({"src/vendor"})},
        {"src/", {"src/pkg/a.py"}, excluded({"src/vendor"})},
        {"./src/../src", {"./src/../src/pkg/a.py"}, excluded({"./src/../src/vendor"})},
        {root_ + "/src", {root_ + "/src/pkg/a.py"}, excluded({root_ + "/src/vendor"})},
        {"src/pkg/a.py", {"src/pkg/a.py"}, {}},
    };
    for (const Case& c : cases) {
      Selected sel = select(c.path, config);
      Paths want_files = c.files;
      if (!with_exclude && c.path != "src/pkg/a.py") {
        // Without exclude the vendored file is walked like any other.
        std::string v = c.files[0].substr(0, c.files[0].size() - std::string("pkg/a.py").size());
        want_files.push_back(v + "vendor/v.py");
        std::sort(want_files.begin(), want_files.end());
      }
      EXPECT_EQ(sel.files, want_files) << c.path << " exclude " << with_exclude;
      EXPECT_EQ(sel.excluded, c.excluded) << c.path << " exclude " << with_exclude;
      // A walked file is opened below the walk's start by its part below
      // it, whatever shape the reported path has; a named one by its path.
      for (const SelectedFile& f : sel.entries) {
        std::string text;
        EXPECT_TRUE(f.read(1000, text).has_value()) << f.path;
        EXPECT_EQ(text, "x = 1\n") << f.path;
        if (c.path.ends_with(".py")) {
          EXPECT_FALSE(f.walked()) << f.path;
          continue;
        }
        ASSERT_TRUE(f.walked()) << f.path;
        struct stat start, named, below, shown;
        ASSERT_EQ(::fstat(f.start->fd(), &start), 0);
        ASSERT_EQ(::stat(c.path.c_str(), &named), 0);
        EXPECT_EQ(start.st_ino, named.st_ino) << f.path;
        ASSERT_EQ(::fstatat(f.start->fd(), f.path.c_str() + f.below, &below, 0), 0) << f.path;
        ASSERT_EQ(::stat(f.path.c_str(), &shown), 0);
        EXPECT_EQ(below.st_ino, shown.st_ino) << f.path;
      }
    }
  }
}

TEST_F(SelectTest, ExcludeRecordsWhatCouldHaveBeenMeasured) {
  for (int i = 0; i < 100; ++i) add("vendor/m" + std::to_string(i) + ".py");
  for (const char* p : {"README.md", "gen.py", "keep.py", "ignored/x.py"}) add(p);
  std::ofstream(".gitignore") << "ignored/\n";
  ToolConfig config = config_excluding({"vendor", "*.md", "gen.py", "ignored"});
  Selected sel = select(".", config);
  EXPECT_EQ(sel.files, Paths{"./keep.py"});
  // One entry for the directory; nothing for the README; nothing for what
  // .gitignore dropped first.
  EXPECT_EQ(sel.excluded, (Paths{"./gen.py", "./vendor"}));

  // Named directly, an excluded directory is walked and an excluded file kept.
  EXPECT_EQ(select("vendor", config).files.size(), 100u);
  EXPECT_EQ(select("gen.py", config).files, Paths{"gen.py"});
}

TEST_F(SelectTest, StartLinkIsJudgedByItsOwnName) {
  // The walk starts from the resolved path when exclude is in use; the
  // start keeps the name it was given.
  std::ofstream("target.txt") << "x = 1\n";
  fs::create_symlink("target.txt", "link.py");
  EXPECT_EQ(select("link.py", config_excluding({"vendor"})).files, Paths{"link.py"});
}

TEST_F(SelectTest, UndecodableNamesKeptRawAndDisplayedReplaced) {
  add("caf\xe9.py");
  add("src/");
  fs::create_symlink("caf\xe9.py", "l\xff.py");
  Selected sel = select("src/..");
  EXPECT_EQ(sel.files, Paths{"src/../caf\xe9.py"});
  EXPECT_EQ(sel.skipped, (Skipped{{"src/../l\xef\xbf\xbd.py",
                                   "symlinks are not followed, so this file was not measured"}}));
}

TEST_F(SelectTest, UnreadableDirectorySkippedWithItsReason) {
  if (::geteuid() == 0) GTEST_SKIP() << "permission bits do not stop root";
  add("locked/a.py");
  add("open/b.py");
  ::chmod("locked", 0);
  Selected sel = select(".");
  EXPECT_EQ(sel.files, Paths{"./open/b.py"});
  EXPECT_EQ(sel.skipped, (Skipped{{"./locked", "Permission denied"}}));
}

TEST_F(SelectTest, RunningOutOfDescriptorsStopsTheRun) {
  // A failure of the process rather than of one path ends the selection
  // instead of leaving part of the tree silently unwalked.
  std::string rel = "d0";
  for (int i = 1; i < 40; ++i) rel += "/d" + std::to_string(i);
  add(rel + "/a.py");
  rlimit old;
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &old), 0);
  rlimit low = old;
  low.rlim_cur = std::min<rlim_t>(old.rlim_cur, 4096);
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
  // Leave ten descriptors free, fewer than the tree's depth.
  std::vector<int> fillers;
  for (int fd; (fd = ::dup(0)) >= 0;) fillers.push_back(fd);
  for (int i = 0; i < 10 && !fillers.empty(); ++i) {
    ::close(fillers.back());
    fillers.pop_back();
  }
  auto sel = select_files(".", {});
  for (int fd : fillers) ::close(fd);
  ::setrlimit(RLIMIT_NOFILE, &old);
  ASSERT_FALSE(sel.has_value());
  EXPECT_EQ(sel.error().text(), "could not walk .: Too many open files");
}

}  // namespace
}  // namespace bv
