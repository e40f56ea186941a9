#include "ignore/walker.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace bv::ignore {
namespace {

namespace fs = std::filesystem;

// A fresh directory, removed with everything in it at the end of the test.
class TempTree {
 public:
  explicit TempTree(const fs::path& parent = fs::temp_directory_path()) {
    std::string tmpl = (parent / "walker-test-XXXXXX").string();
    root_ = fs::canonical(::mkdtemp(tmpl.data())).string();
  }
  ~TempTree() {
    std::system(("chmod -R u+rwx '" + root_ + "' 2>/dev/null").c_str());
    fs::remove_all(root_);
  }
  const std::string& root() const { return root_; }
  std::string at(const std::string& rel) const { return root_ + "/" + rel; }

  // Creates `rel` with `text`; a name ending in "/" is a directory.
  void add(const std::string& rel, const std::string& text = "") const {
    if (rel.ends_with('/')) {
      fs::create_directories(at(rel));
      return;
    }
    fs::create_directories(fs::path(at(rel)).parent_path());
    std::ofstream(at(rel), std::ios::binary) << text;
  }
  void link(const std::string& rel, const std::string& target) const {
    fs::create_symlink(target, at(rel));
  }

 private:
  std::string root_;
};

struct Seen {
  std::vector<std::string> paths;
  std::map<std::string, EntryKind> kinds;
  std::vector<WalkError> errors;
};

Seen walk_all(const std::string& start, WalkOptions options = {}) {
  Seen seen;
  auto result = walk(
      start, options,
      [&](const WalkEntry& e) {
        seen.paths.emplace_back(e.path);
        seen.kinds[std::string(e.path)] = e.kind;
      },
      [&](const WalkError& e) { seen.errors.push_back(e); });
  EXPECT_TRUE(result.has_value()) << result.error().description();
  return seen;
}

// Paths below `root`, sorted, for comparing sets.
std::vector<std::string> relative_sorted(const Seen& seen, const std::string& root) {
  std::vector<std::string> out;
  for (const std::string& p : seen.paths)
    if (p.size() > root.size()) out.push_back(p.substr(root.size() + 1));
  std::sort(out.begin(), out.end());
  return out;
}

TEST(Walker, DepthFirstInListingOrder) {
  TempTree t;
  for (const char* p : {"a/1.py", "a/2.py", "a/sub/3.py", "b/4.py", "c.py", "d/"}) t.add(p);
  Seen seen = walk_all(t.root());
  ASSERT_EQ(seen.paths.size(), 10u);
  EXPECT_EQ(seen.paths[0], t.root());

  // Every directory comes right before the whole of its contents.
  for (size_t i = 0; i < seen.paths.size(); ++i) {
    if (seen.kinds[seen.paths[i]] != EntryKind::Directory) continue;
    std::string prefix = seen.paths[i] == t.root() ? t.root() + "/" : seen.paths[i] + "/";
    size_t j = i + 1;
    while (j < seen.paths.size() && seen.paths[j].starts_with(prefix)) ++j;
    for (size_t k = j; k < seen.paths.size(); ++k) EXPECT_FALSE(seen.paths[k].starts_with(prefix));
  }

  // The entries of a directory come in the order the file system lists them.
  std::vector<std::string> listed;
  DIR* d = ::opendir(t.root().c_str());
  while (dirent* e = ::readdir(d))
    if (std::string_view(e->d_name) != "." && std::string_view(e->d_name) != "..")
      listed.push_back(t.at(e->d_name));
  ::closedir(d);
  std::vector<std::string> top;
  for (const std::string& p : seen.paths)
    if (p != t.root() && p.find('/', t.root().size() + 1) == std::string::npos) top.push_back(p);
  EXPECT_EQ(top, listed);
}

TEST(Walker, PathsKeepTheShapeOfTheStart) {
  TempTree t;
  t.add("src/pkg/a.py");
  struct Case {
    std::string cwd, start;
    std::vector<std::string> want;
  } cases[] = {
      {t.root(), ".", {".", "./src", "./src/pkg", "./src/pkg/a.py"}},
      {t.root(), "src", {"src", "src/pkg", "src/pkg/a.py"}},
      {t.root(), "src/", {"src/", "src/pkg", "src/pkg/a.py"}},
      {t.at("src"), "../src", {"../src", "../src/pkg", "../src/pkg/a.py"}},
      {"/", t.at("src"), {t.at("src"), t.at("src/pkg"), t.at("src/pkg/a.py")}},
  };
  fs::path before = fs::current_path();
  for (const Case& c : cases) {
    fs::current_path(c.cwd);
    EXPECT_EQ(walk_all(c.start).paths, c.want) << c.start;
  }
  fs::current_path(before);
}

TEST(Walker, HiddenEntriesAreSkippedBelowTheStartOnly) {
  TempTree t;
  for (const char* p : {".venv/lib/mod.py", "pkg/.cache/x.py", "pkg/a.py", ".env"}) t.add(p);
  EXPECT_EQ(relative_sorted(walk_all(t.root()), t.root()),
            (std::vector<std::string>{"pkg", "pkg/a.py"}));
  // Named as the start, a hidden directory is walked.
  EXPECT_EQ(relative_sorted(walk_all(t.at(".venv")), t.at(".venv")),
            (std::vector<std::string>{"lib", "lib/mod.py"}));
}

TEST(Walker, LinksAreNotFollowedBelowTheStart) {
  TempTree t;
  t.add("real/inside.py");
  t.add("file.py");
  t.link("real_link", "real");
  t.link("file_link.py", "file.py");
  t.link("loop", "loop");
  t.link("dangling.py", "missing");
  Seen seen = walk_all(t.root());
  EXPECT_EQ(relative_sorted(seen, t.root()),
            (std::vector<std::string>{"dangling.py", "file.py", "file_link.py", "loop", "real",
                                      "real/inside.py", "real_link"}));
  for (const char* link : {"real_link", "file_link.py", "loop", "dangling.py"})
    EXPECT_EQ(seen.kinds[t.at(link)], EntryKind::Symlink) << link;
  EXPECT_TRUE(seen.errors.empty());

  // A start that is a link is followed, to a directory or to a file.
  Seen via_link = walk_all(t.at("real_link"));
  EXPECT_EQ(via_link.paths,
            (std::vector<std::string>{t.at("real_link"), t.at("real_link/inside.py")}));
  EXPECT_EQ(via_link.kinds[t.at("real_link")], EntryKind::Directory);
  Seen file_start = walk_all(t.at("file_link.py"));
  EXPECT_EQ(file_start.paths, (std::vector<std::string>{t.at("file_link.py")}));
  EXPECT_EQ(file_start.kinds[t.at("file_link.py")], EntryKind::File);
}

TEST(Walker, FifosAndSocketsAreListedNeverOpened) {
  TempTree t;
  ASSERT_EQ(::mkfifo(t.at("pipe.py").c_str(), 0644), 0);
  int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::string sock_path = t.at("sock.py");
  ASSERT_LT(sock_path.size(), sizeof addr.sun_path);
  std::copy(sock_path.begin(), sock_path.end(), addr.sun_path);
  ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  // Ignore files that are fifos are not waited on either.
  ASSERT_EQ(::mkfifo(t.at(".gitignore").c_str(), 0644), 0);

  Seen seen = walk_all(t.root());
  ::close(sock);
  EXPECT_EQ(seen.kinds[t.at("pipe.py")], EntryKind::Other);
  EXPECT_EQ(seen.kinds[t.at("sock.py")], EntryKind::Other);
  // Named as the start, a fifo is reported, not opened.
  Seen start = walk_all(t.at("pipe.py"));
  EXPECT_EQ(start.kinds[t.at("pipe.py")], EntryKind::Other);
}

// Ignore files: each case is a tree, a start below the tree root and the
// entries the walk keeps below the start.
struct IgnoreCase {
  const char* name;
  std::map<std::string, std::string> files;
  std::string start;
  std::vector<std::string> want;
};

class WalkerIgnore : public testing::TestWithParam<IgnoreCase> {};

TEST_P(WalkerIgnore, Keeps) {
  const IgnoreCase& c = GetParam();
  TempTree t;
  for (const auto& [path, text] : c.files) t.add(path, text);
  WalkOptions options;
  options.user.home = t.at("home");
  std::string start = c.start.empty() ? t.root() : t.at(c.start);
  EXPECT_EQ(relative_sorted(walk_all(start, options), start), c.want);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WalkerIgnore,
    testing::Values(
        IgnoreCase{"InTheWalkedTree",
                   {{"p/.gitignore", "build/\n*.tmp.py\n"},
                    {"p/build/a.py", ""},
                    {"p/sub/build/b.py", ""},
                    {"p/sub/c.tmp.py", ""},
                    {"p/sub/d.py", ""}},
                   "p",
                   {"sub", "sub/d.py"}},
        IgnoreCase{"AboveTheStartWithoutARepository",
                   {{".gitignore", "gen/\n/p/top.py\n"},
                    {"p/gen/a.py", ""},
                    {"p/top.py", ""},
                    {"p/keep.py", ""}},
                   "p",
                   {"keep.py"}},
        IgnoreCase{"DotIgnoreOverGitignore",
                   {{"p/.gitignore", "a.py\n!b.py\n"},
                    {"p/.ignore", "!a.py\nb.py\n"},
                    {"p/a.py", ""},
                    {"p/b.py", ""}},
                   "p",
                   {"a.py"}},
        IgnoreCase{"DeeperOverHigher",
                   {{"p/.ignore", "*.py\n"},
                    {"p/sub/.gitignore", "!keep.py\n"},
                    {"p/sub/keep.py", ""},
                    {"p/sub/drop.py", ""}},
                   "p",
                   {"sub", "sub/keep.py"}},
        IgnoreCase{
            "LaterLineOverEarlier",
            {{"p/.gitignore", "*.py\n!a.py\nb.py\n!b.py\nb.py\n"}, {"p/a.py", ""}, {"p/b.py", ""}},
            "p",
            {"a.py"}},
        IgnoreCase{"InfoExcludeUnderGitignore",
                   {{"p/.git/info/exclude", "*.py\n"},
                    {"p/.gitignore", "!keep.py\n"},
                    {"p/keep.py", ""},
                    {"p/drop.py", ""}},
                   "p",
                   {"keep.py"}},
        IgnoreCase{"InfoExcludeOfAnAncestorRepository",
                   {{".git/info/exclude", "drop.py\n"}, {"p/keep.py", ""}, {"p/drop.py", ""}},
                   "p",
                   {"keep.py"}},
        IgnoreCase{"GlobalFileLast",
                   {{"home/.config/git/ignore", "*.py\n"},
                    {"p/.gitignore", "!keep.py\n"},
                    {"p/keep.py", ""},
                    {"p/drop.py", ""}},
                   "p",
                   {"keep.py"}},
        IgnoreCase{"GlobalFileFromGitConfig",
                   {{"home/.gitconfig", "[core]\n\texcludesFile = ~/my-ignores\n"},
                    {"home/my-ignores", "drop.py\n"},
                    {"home/.config/git/ignore", "keep.py\n"},
                    {"p/keep.py", ""},
                    {"p/drop.py", ""}},
                   "p",
                   {"keep.py"}},
        IgnoreCase{"HiddenReincluded",
                   {{"p/.gitignore", "!.github/\n!.keep.py\n"},
                    {"p/.github/ci.py", ""},
                    {"p/.keep.py", ""},
                    {"p/.other.py", ""}},
                   "p",
                   {".github", ".github/ci.py", ".keep.py"}},
        IgnoreCase{"IgnoredDirectoryNotEntered",
                   {{"p/.gitignore", "vendor\n!vendor/keep.py\n"}, {"p/vendor/keep.py", ""}},
                   "p",
                   {}},
        IgnoreCase{"CaseSensitive",
                   {{"p/.gitignore", "Drop.py\n"}, {"p/drop.py", ""}, {"p/Drop.py", ""}},
                   "p",
                   {"drop.py"}},
        IgnoreCase{"BadLinesDropped",
                   {{"p/.gitignore", "x[\ndrop.py\n"}, {"p/drop.py", ""}, {"p/keep.py", ""}},
                   "p",
                   {"keep.py"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Walker, HugeRuleFilesArePassedOverLikeUnreadableOnes) {
  // Sparse files far larger than memory in place of the ignore files of a
  // walked directory, the global excludes file and one git configuration
  // file: each is passed over, at once, as if it could not be read, and the
  // readable rules around them still apply.
  TempTree t;
  t.add(".gitignore", "drop.py\n");
  t.add("home/.config/git/config", "[core]\n\texcludesFile = ~/huge-excludes\n");
  for (const char* p : {"p/keep.py", "p/drop.py", "p/sub/a.py"}) t.add(p);
  for (const char* p : {"p/.gitignore", "p/.ignore", "p/.git/info/exclude", "p/sub/.gitignore",
                        "home/.gitconfig", "home/huge-excludes"}) {
    t.add(p);
    if (::truncate(t.at(p).c_str(), off_t(1) << 40) != 0) GTEST_SKIP() << "no sparse files here";
  }
  WalkOptions options;
  options.user.home = t.at("home");
  Seen seen = walk_all(t.at("p"), options);
  EXPECT_EQ(relative_sorted(seen, t.at("p")),
            (std::vector<std::string>{"keep.py", "sub", "sub/a.py"}));
  EXPECT_TRUE(seen.errors.empty());
}

TEST(Walker, FilterPrunesAfterTheIgnoreRules) {
  TempTree t;
  for (const char* p : {"vendor/a.py", "vendor/b/c.py", "ignored.py", "notes.txt", "keep.py"})
    t.add(p);
  t.add(".gitignore", "ignored.py\n");
  std::vector<std::string> asked;
  WalkOptions options;
  options.wants_file = [](std::string_view name) { return name.ends_with(".py"); };
  options.filter = [&](const WalkEntry& e) {
    asked.emplace_back(e.name);
    return e.name != "vendor";
  };
  EXPECT_EQ(relative_sorted(walk_all(t.root(), options), t.root()),
            (std::vector<std::string>{"keep.py"}));
  std::sort(asked.begin(), asked.end());
  // Neither the ignored file, the unwanted one, nor anything under the
  // pruned directory reaches the filter.
  EXPECT_EQ(asked, (std::vector<std::string>{"keep.py", "vendor"}));
}

TEST(Walker, DeepTreesKeepFewDescriptorsOpen) {
  TempTree t;
  // Deeper than the walker keeps open, with siblings on the way back up
  // that can only be reached through reopened parents.
  std::string rel;
  for (int i = 0; i < 300; ++i) {
    rel += (i ? "/d" : "d") + std::to_string(i);
    if (i % 50 == 0) t.add(rel + "/side/s.py");
  }
  t.add(rel + "/leaf.py");
  Seen seen = walk_all(t.root());
  EXPECT_TRUE(seen.errors.empty());
  EXPECT_EQ(seen.paths.size(), 1u + 300 + 1 + 6 * 2);
  EXPECT_EQ(seen.kinds[t.at(rel + "/leaf.py")], EntryKind::File);
  EXPECT_EQ(seen.kinds[t.at("d0/side/s.py")], EntryKind::File);
}

// A chain of directories, each inside the last, below `root`; every level
// holds a .gitignore with `ignore_text` unless it is empty. Its paths are
// longer than the system takes whole, so it is built and removed through
// descriptors, one level at a time.
class Chain {
 public:
  Chain(const std::string& root, std::string name, int depth, const std::string& ignore_text)
      : root_(root), name_(std::move(name)) {
    int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    for (int i = 0; i < depth && fd >= 0; ++i) {
      ::mkdirat(fd, name_.c_str(), 0755);
      int next = ::openat(fd, name_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      ::close(fd);
      fd = next;
      if (fd >= 0 && !ignore_text.empty()) {
        int file = ::openat(fd, ".gitignore", O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        EXPECT_EQ(::write(file, ignore_text.data(), ignore_text.size()),
                  ssize_t(ignore_text.size()));
        ::close(file);
      }
    }
    EXPECT_GE(fd, 0) << "could not build the chain";
    ::close(fd);
  }
  ~Chain() {
    int fd = ::open(root_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    int depth = 0;
    while (fd >= 0) {
      int next = ::openat(fd, name_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      if (next < 0) break;
      ::close(fd);
      fd = next;
      ++depth;
    }
    for (; depth > 0; --depth) {
      ::unlinkat(fd, ".gitignore", 0);
      int parent = ::openat(fd, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      ::close(fd);
      fd = parent;
      ::unlinkat(fd, name_.c_str(), AT_REMOVEDIR);
    }
    ::close(fd);
  }
  Chain(const Chain&) = delete;
  Chain& operator=(const Chain&) = delete;

 private:
  std::string root_, name_;
};

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kAddressSanitizer = true;
#else
constexpr bool kAddressSanitizer = false;
#endif
#else
constexpr bool kAddressSanitizer = false;
#endif

// Whether `body` returns true in a child process whose address space may grow
// by at most `headroom` bytes. The address sanitizer reserves far more address
// space than any limit allows, so under it `body` runs without one.
bool runs_within(size_t headroom, const std::function<bool()>& body) {
  if (kAddressSanitizer) return body();
  std::fflush(nullptr);
  pid_t pid = ::fork();
  if (pid < 0) return false;
  if (pid == 0) {
    long pages = 0;
    if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
      if (std::fscanf(statm, "%ld", &pages) != 1) pages = 0;
      std::fclose(statm);
    }
    if (pages <= 0) ::_exit(3);
    rlim_t limit = rlim_t(pages) * rlim_t(::sysconf(_SC_PAGESIZE)) + headroom;
    rlimit lim{limit, limit};
    if (::setrlimit(RLIMIT_AS, &lim) != 0) ::_exit(3);
    bool ok = false;
    try {
      ok = body();
    } catch (...) {
    }
    ::_exit(ok ? 0 : 1);
  }
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid) return false;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST(Walker, MemoryDoesNotGrowWithDepth) {
  // Deep chains of directories walked in a few megabytes: what each level
  // keeps is its place in the walk, not a listing buffer or a copy of its
  // path. Long names with an ignore file at every level would cost the square
  // of the depth if each level kept its own path.
  struct Case {
    const char* what;
    std::string name;
    int depth;
    std::string ignore_text;
  } cases[] = {
      {"bare", "d", 5000, ""},
      {"ignore files and long names", std::string(255, 'n'), 800, "*.pyc\n"},
  };
  // Thousands of directories are made and removed: in memory when the
  // machine has a memory file system, as a busy disk takes seconds for them.
  fs::path parent =
      ::access("/dev/shm", W_OK) == 0 ? fs::path("/dev/shm") : fs::temp_directory_path();
  for (const Case& c : cases) {
    TempTree t(parent);
    Chain chain(t.root(), c.name, c.depth, c.ignore_text);
    bool walked = runs_within(size_t(32) << 20, [&] {
      size_t entries = 0, errors = 0;
      auto result = walk(
          t.root(), {}, [&](const WalkEntry&) { ++entries; }, [&](const WalkError&) { ++errors; });
      return result.has_value() && errors == 0 && entries == size_t(c.depth) + 1;
    });
    EXPECT_TRUE(walked) << c.what;
  }
}

TEST(Walker, UnreadableDirectoryIsReportedAndTheWalkGoesOn) {
  if (::geteuid() == 0) GTEST_SKIP() << "permission bits do not stop root";
  TempTree t;
  t.add("locked/a.py");
  t.add("open/b.py");
  ::chmod(t.at("locked").c_str(), 0);
  Seen seen = walk_all(t.root());
  ASSERT_EQ(seen.errors.size(), 1u);
  EXPECT_EQ(seen.errors[0].path, t.at("locked"));
  EXPECT_EQ(seen.errors[0].description(), "Permission denied");
  EXPECT_EQ(seen.kinds[t.at("open/b.py")], EntryKind::File);
}

TEST(Walker, EntriesChangedDuringTheWalkAreReportedAndTheWalkGoesOn) {
  // A directory removed, or replaced by a link, between its listing and its
  // opening; the walk reports it and carries on.
  TempTree t;
  for (const char* p : {"gone/a.py", "swapped/b.py", "stays/c.py"}) t.add(p);
  t.add("elsewhere/");
  Seen seen;
  auto result = walk(
      t.root(), {},
      [&](const WalkEntry& e) {
        seen.paths.emplace_back(e.path);
        if (e.name == "gone") fs::remove_all(std::string(e.path));
        if (e.name == "swapped") {
          fs::remove_all(std::string(e.path));
          fs::create_directory_symlink(t.at("elsewhere"), std::string(e.path));
        }
      },
      [&](const WalkError& e) { seen.errors.push_back(e); });
  ASSERT_TRUE(result.has_value());
  std::map<std::string, std::string> errors;
  for (const WalkError& e : seen.errors) errors[e.path] = e.description();
  EXPECT_EQ(errors, (std::map<std::string, std::string>{{t.at("gone"), "No such file or directory"},
                                                        {t.at("swapped"), "Not a directory"}}));
  EXPECT_NE(std::find(seen.paths.begin(), seen.paths.end(), t.at("stays/c.py")), seen.paths.end());
}

TEST(Walker, MissingStartIsAnError) {
  Seen seen = walk_all("/nonexistent/walker/start");
  EXPECT_TRUE(seen.paths.empty());
  ASSERT_EQ(seen.errors.size(), 1u);
  EXPECT_EQ(seen.errors[0].error, ENOENT);
}

}  // namespace
}  // namespace bv::ignore
