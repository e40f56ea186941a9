/*
 * Tests whole-file reading, reading below an open directory without following links, canonical
 * paths and whole-file rewrites against real files. Each test gets its own temporary directory
 * from the fixture, removed afterwards. Reads are checked for their size limit, their refusal of
 * special files, their errno text and their link refusal. The link checks run once with openat2
 * and once with the directories opened one by one, switched through set_openat2_allowed. Rewrite
 * tests check kept mode, owner and links, refusals at open, and the final check in replace that
 * leaves a changed or removed file alone.
 */
#include "common/file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>

namespace bv {
namespace {

namespace fs = std::filesystem;

class ReadRegularFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process ID and test name keep concurrent runs and separate tests out of each other's
    // directories.
    dir_ = fs::temp_directory_path() /
           ("bv_file_test_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string write(const std::string& name, std::string_view content) {
    std::string path = (dir_ / name).string();
    // ofstream truncates an existing file and writes into the same inode, which the changed-file
    // case below depends on.
    std::ofstream(path, std::ios::binary) << content;
    return path;
  }

  fs::path dir_;
};

TEST_F(ReadRegularFileTest, ReadsWholeFilesUpToTheLimit) {
  // A non-empty start shows that the reader clears its output first.
  std::string out = "stale";
  ASSERT_TRUE(read_regular_file(write("empty", ""), 10, out));
  EXPECT_EQ(out, "");
  // Exactly at the limit is accepted; larger than the hint buffer too.
  std::string big(100000, 'x');
  // The limit equals the size: capacity is min(100000 + 1, 100000 + 1) = 100001, the first pass
  // reads 100000, fewer than the capacity, and the file is accepted.
  ASSERT_TRUE(read_regular_file(write("big", big), big.size(), out));
  EXPECT_EQ(out, big);
}

TEST_F(ReadRegularFileTest, RefusesFilesOverTheLimitWithoutReadingThem) {
  std::string path = write("sparse", "");
  // A sparse file far larger than memory: refused from its size alone.
  if (::truncate(path.c_str(), off_t(1) << 40) != 0) GTEST_SKIP() << "no sparse files here";
  std::string out;
  // A limit of 1 << 20 = 1048576 bytes.
  auto read = read_regular_file(path, 1 << 20, out);
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error().kind, ReadError::Kind::TooLarge);
  EXPECT_EQ(read.error().size, uint64_t(1) << 40);
  EXPECT_EQ(read.error().describe(1 << 20),
            "the file holds 1099511627776 bytes or more, over the limit of 1048576 bytes");

  // Eleven bytes against a limit of 10, refused on the size fstat gives.
  read = read_regular_file(write("eleven", "01234567890"), 10, out);
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error().kind, ReadError::Kind::TooLarge);
}

TEST_F(ReadRegularFileTest, RefusesSpecialFilesWithoutWaitingOnThem) {
  // Opening a fifo for reading blocks until a writer comes; none ever does.
  std::string fifo = (dir_ / "pipe").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::string out;
  // A fifo and a character device both fail the regular-file check on the descriptor.
  for (const std::string& path : {fifo, std::string("/dev/null")}) {
    auto read = read_regular_file(path, 100, out);
    ASSERT_FALSE(read) << path;
    EXPECT_EQ(read.error().kind, ReadError::Kind::NotRegular) << path;
    EXPECT_EQ(read.error().describe(100), "not a regular file");
  }
}

TEST_F(ReadRegularFileTest, ReportsTheSystemErrorAndReadsRelativeToADirectory) {
  std::string out;
  auto read = read_regular_file((dir_ / "missing").string(), 100, out);
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error().kind, ReadError::Kind::System);
  // The text is the system's message for ENOENT.
  EXPECT_EQ(read.error().describe(100), "No such file or directory");
  // A directory opens, but fstat shows it as one, so it fails with EISDIR as a read would.
  read = read_regular_file(dir_.string(), 100, out);
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error().describe(100), "Is a directory");

  write("inner", "text");
  int dir_fd = ::open(dir_.c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(dir_fd, 0);
  EXPECT_TRUE(read_regular_file(dir_fd, "inner", 100, out));
  ::close(dir_fd);
  EXPECT_EQ(out, "text");
}

TEST_F(ReadRegularFileTest, CanonicalPathsResolveLinksAndDots) {
  write("target.py", "");
  fs::create_directory(dir_ / "sub");
  fs::create_symlink(dir_ / "target.py", dir_ / "sub" / "link.py");
  auto canonical = canonical_path((dir_ / "sub" / "." / ".." / "sub" / "link.py").string());
  ASSERT_TRUE(canonical);
  // Compared with fs::canonical rather than the plain path, since the temporary directory itself
  // may lie behind a link.
  EXPECT_EQ(*canonical, fs::canonical(dir_ / "target.py").string());

  auto missing = canonical_path((dir_ / "missing").string());
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(), "No such file or directory");
}

// Below a directory held open, no link is followed on the way or at the end,
// and nothing but a regular file is read; the same with openat2 and with the
// directories opened one by one.
TEST_F(ReadRegularFileTest, BelowADirectoryFollowsNoLink) {
  fs::create_directories(dir_ / "tree/pkg/sub");
  fs::create_directories(dir_ / "outside");
  write("tree/pkg/sub/a.py", "inside\n");
  write("outside/a.py", "outside\n");
  write("tree/top.py", "top\n");
  fs::create_directory_symlink(dir_ / "outside", dir_ / "tree/linkdir");
  // A relative link that stays inside the tree is still refused, like the absolute one leading out
  // of it.
  fs::create_directory_symlink("pkg", dir_ / "tree/inner_link");
  fs::create_symlink(dir_ / "outside/a.py", dir_ / "tree/pkg/link.py");
  // A link to a device fails as a link, before any type check, since the link itself is never
  // followed.
  fs::create_symlink("/dev/zero", dir_ / "tree/pkg/zero.py");
  ASSERT_EQ(::mkfifo((dir_ / "tree/pkg/fifo.py").c_str(), 0644), 0);

  const int root = ::open((dir_ / "tree").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(root, 0);
  const OpenDir tree(root);
  using Kind = ReadError::Kind;
  // The doubled slash checks that an empty component is skipped, and "top.py/a.py" that a file
  // used as a directory fails with a system error.
  struct Case {
    std::string relative;
    std::optional<Kind> fails;  // empty: read
    std::string text;
  } cases[] = {
      {"pkg/sub/a.py", std::nullopt, "inside\n"},
      {"top.py", std::nullopt, "top\n"},
      {"pkg//sub/a.py", std::nullopt, "inside\n"},
      {"linkdir/a.py", Kind::LinkOnPath, ""},
      {"inner_link/sub/a.py", Kind::LinkOnPath, ""},
      {"pkg/link.py", Kind::Symlink, ""},
      {"pkg/zero.py", Kind::Symlink, ""},
      {"pkg/fifo.py", Kind::NotRegular, ""},
      {"pkg/missing.py", Kind::System, ""},
      {"top.py/a.py", Kind::System, ""},
  };
  // If the kernel lacks openat2, the first pass falls back to the second way too.
  for (bool openat2 : {true, false}) {
    set_openat2_allowed(openat2);
    for (const Case& c : cases) {
      std::string out;
      auto read = read_regular_file_below(tree.fd(), c.relative.c_str(), 1000, out);
      if (!c.fails) {
        ASSERT_TRUE(read.has_value())
            << c.relative << " " << openat2 << " " << read.error().describe(1000);
        EXPECT_EQ(out, c.text) << c.relative;
      } else {
        ASSERT_FALSE(read.has_value()) << c.relative << " " << openat2;
        EXPECT_EQ(read.error().kind, *c.fails) << c.relative << " " << openat2;
      }
    }
  }
  // The flag is process-wide, so it is set back for the tests that follow.
  set_openat2_allowed(true);
  std::string out;
  EXPECT_EQ(read_regular_file_below(tree.fd(), "pkg/missing.py", 10, out).error().error, ENOENT);
  // top.py is a file, so walking through it gives ENOTDIR.
  EXPECT_EQ(read_regular_file_below(tree.fd(), "top.py/a.py", 10, out).error().error, ENOTDIR);
  EXPECT_EQ(ReadError{Kind::Symlink}.describe(0),
            "symlinks are not followed, so this file was not measured");
}

using FileRewriteTest = ReadRegularFileTest;

std::string contents(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The new content replaces the old whole, with the old mode; a file named
// through a link is written through it, the link staying a link; and a
// file below a directory is reached without following links.
TEST_F(FileRewriteTest, ReplacesContentKeepingModeAndLinks) {
  const std::string path = write("a.py", "old\n");
  ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
  auto rw = FileRewrite::open(path, -1, nullptr, 1 << 20);
  ASSERT_TRUE(rw) << rw.error();
  EXPECT_EQ(rw->bytes(), "old\n");
  ASSERT_TRUE(rw->replace("new\n"));
  EXPECT_EQ(contents(path), "new\n");
  struct stat st{};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(st.st_uid, ::geteuid());

  const std::string link = (dir_ / "link.py").string();
  // A relative link: open follows it to a.py and renames over a.py in its own directory, so the
  // link itself stays.
  fs::create_symlink("a.py", link);
  auto through = FileRewrite::open(link, -1, nullptr, 1 << 20);
  ASSERT_TRUE(through) << through.error();
  ASSERT_TRUE(through->replace("third\n"));
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(contents(path), "third\n");

  fs::create_directories(dir_ / "sub");
  write("sub/b.py", "b\n");
  const int d = ::open(dir_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // The path is unused when a directory descriptor is given; the parent is opened below d and the
  // name within it.
  auto below = FileRewrite::open("", d, "sub/b.py", 1 << 20);
  ASSERT_TRUE(below) << below.error();
  ASSERT_TRUE(below->replace("b2\n"));
  EXPECT_EQ(contents((dir_ / "sub/b.py").string()), "b2\n");
  // link.py is a symlink, opened with O_NOFOLLOW, so the open fails.
  EXPECT_FALSE(FileRewrite::open("", d, "link.py", 1 << 20));
  ::close(d);
  // No temporary file is left behind.
  size_t entries = 0;
  // The iterator lists hidden names too, so a leftover temporary file would raise the count.
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir_)) ++entries;
  EXPECT_EQ(entries, 3u);  // a.py, link.py, sub
}

// Files that must not be rewritten are refused when opened, and a file
// that changes or goes between reading and replacing is left as it is.
TEST_F(FileRewriteTest, LeavesFilesItMustNotOrCannotRewrite) {
  const std::string ro = write("ro.py", "x\n");
  // 0444 lacks the owner's write bit, so open refuses it.
  ASSERT_EQ(::chmod(ro.c_str(), 0444), 0);
  auto opened = FileRewrite::open(ro, -1, nullptr, 1 << 20);
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error(), "it is read-only; not marked");

  const std::string linked = write("linked.py", "x\n");
  // A second hard link raises the link count to 2.
  ASSERT_EQ(::link(linked.c_str(), (dir_ / "other.py").c_str()), 0);
  auto hard = FileRewrite::open(linked, -1, nullptr, 1 << 20);
  ASSERT_FALSE(hard);
  EXPECT_NE(hard.error().find("hard links"), std::string::npos);

  EXPECT_FALSE(FileRewrite::open((dir_ / "missing.py").string(), -1, nullptr, 1 << 20));

  const std::string changed = write("changed.py", "before\n");
  auto rw = FileRewrite::open(changed, -1, nullptr, 1 << 20);
  ASSERT_TRUE(rw);
  // The same inode is rewritten, so device and inode still match, and only the content comparison
  // in replace notices.
  write("changed.py", "edited meanwhile\n");
  auto replaced = rw->replace("marked\n");
  ASSERT_FALSE(replaced);
  EXPECT_EQ(replaced.error(), "it changed while it was being marked; not marked");
  // The edit stands, and the temporary file has been removed.
  EXPECT_EQ(contents(changed), "edited meanwhile\n");

  const std::string gone = write("gone.py", "x\n");
  auto vanishing = FileRewrite::open(gone, -1, nullptr, 1 << 20);
  ASSERT_TRUE(vanishing);
  // With the name gone, the lookup before the rename fails and replace gives up without making the
  // file again.
  fs::remove(gone);
  EXPECT_FALSE(vanishing->replace("y\n"));
  EXPECT_FALSE(fs::exists(gone));
}

}  // namespace
}  // namespace bv
