/*
 * Tests configuration lookup and loading against real files in a scratch tree. It covers which
 * pyproject.toml is found for a path, when a file yields defaults, and the exact message for each
 * unusable file. It also covers the refusal of deep nesting and oversized files, and the rule that
 * one run has one source. ConfigTree builds the tree for each test and compares results with paths
 * under its canonical root.
 */
#include "config/config.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

namespace bv {
namespace {

namespace fs = std::filesystem;

// A scratch directory tree; paths are given relative to its canonical root.
class ConfigTree : public testing::Test {
 protected:
  void SetUp() override {
    // The root is canonical and named by process id and test name. Results of find_config_file,
    // which canonicalizes, therefore compare equal to path(), and concurrent runs do not share a
    // tree. Leftovers of an earlier run are removed first.
    root_ = fs::canonical(fs::temp_directory_path()) /
            ("bv-config-" + std::to_string(::getpid()) + "-" +
             testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
    fs::create_directories(root_);
  }
  void TearDown() override { fs::remove_all(root_); }

  std::string path(const std::string& rel) const { return (root_ / rel).string(); }
  void write(const std::string& rel, const std::string& text) const {
    fs::create_directories((root_ / rel).parent_path());
    // Binary mode writes the bytes unchanged, including ill-formed UTF-8.
    std::ofstream(root_ / rel, std::ios::binary) << text;
  }
  void mkdir(const std::string& rel) const { fs::create_directories(root_ / rel); }
  void symlink(const std::string& target, const std::string& rel) const {
    fs::create_directories((root_ / rel).parent_path());
    // The target is stored as given, so a relative target resolves from the link's directory.
    fs::create_symlink(target, root_ / rel);
  }
  std::string error_of(const std::string& rel) const {
    auto got = load_config(path(rel));
    // A successful load shows as "no error", so one EXPECT_EQ covers both outcomes.
    return got ? std::string("no error") : got.error().text();
  }
  std::string resolve_error(const std::vector<std::string>& paths) const {
    auto got = resolve_run_config(paths);
    return got ? std::string("no error") : got.error().text();
  }

  fs::path root_;
};

TEST_F(ConfigTree, FindsTheNearestRegularFile) {
  write("pyproject.toml", "");
  write("pkg/a.py", "");
  write("nested/pyproject.toml", "");
  write("nested/deep/b.py", "");
  // A directory named pyproject.toml, a broken link and a link to a real file test which entries
  // count as the file.
  mkdir("odd/pyproject.toml");
  write("odd/c.py", "");
  symlink(path("nowhere"), "broken/pyproject.toml");
  symlink("../nested/pyproject.toml", "linked/pyproject.toml");
  // This link resolves to nested/deep, so after canonicalization, lookups through it reach
  // nested/pyproject.toml.
  symlink(path("nested/deep"), "pkg/into-nested");

  struct Case {
    std::string check, found;
  };
  for (const Case& c : std::vector<Case>{
           {"pkg/a.py", "pyproject.toml"},
           {"pkg", "pyproject.toml"},
           {"nested", "nested/pyproject.toml"},
           {"nested/deep/b.py", "nested/pyproject.toml"},
           {"pkg/../nested/deep", "nested/pyproject.toml"},
           {"odd/c.py", "pyproject.toml"},                // a directory of that name is passed over
           {"broken", "pyproject.toml"},                  // so is a broken link
           {"linked", "linked/pyproject.toml"},           // a link keeps its own name
           {"pkg/into-nested", "nested/pyproject.toml"},  // the target's file, not the link's
           {"pkg/into-nested/b.py", "nested/pyproject.toml"},
       }) {
    EXPECT_EQ(find_config_file(path(c.check)), path(c.found)) << c.check;
  }
  // A path that does not exist cannot be canonicalized, so nothing is found even though a
  // pyproject.toml sits at the root.
  EXPECT_EQ(find_config_file(path("missing/x.py")), std::nullopt);
}

TEST_F(ConfigTree, FilesWithoutTheTableAreDefaults) {
  // None of these texts has a [tool.brevander] table: [tool] is absent, empty, holds another tool
  // or is an inline table.
  for (std::string text :
       {"", "[project]\nname = 'x'\n", "[tool]\n", "[tool.ruff]\nx = 1\n", "tool = {}\n",
        // The reader tests the letter after a line-ending backslash for
        // white space.
        "a = \"\"\"x \\\n  \xc3\xa9\"\"\"\n"}) {
    write("pyproject.toml", text);
    auto got = load_config(path("."));
    ASSERT_TRUE(got.has_value()) << text;
    EXPECT_TRUE(got->source.is_defaults()) << text;
  }
  // An empty table is enough to make the file the source, with every setting at its default.
  write("pyproject.toml", "[tool.brevander]\n");
  auto got = load_config(path("."));
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(got->source.config_path, path("pyproject.toml"));
  EXPECT_EQ(got->comment_max_volume, 150u);

  // The exclude entry ./v/ is stored normalized as /v/.
  write("pyproject.toml", "[tool.brevander]\ncomment-max-volume = 3\nexclude = ['./v/']\n");
  got = load_config(path("."));
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(got->comment_max_volume, 3u);
  EXPECT_EQ(got->exclude, std::vector<std::string>{"/v/"});
}

TEST_F(ConfigTree, UnusableFiles) {
  const std::string file = path("pyproject.toml");
  struct Case {
    std::string text, error;
  };
  // Non-table shapes of tool or brevander become a BadValue, and ill-formed UTF-8 becomes a read
  // error. Syntax faults and TOML 1.1 faults become parse errors with the reader's excerpt and
  // caret line.
  for (const Case& c : std::vector<Case>{
           {"tool = 'x'\n",
            "`tool` in [tool.brevander] of " + file + ": expected a table, found string"},
           {"tool = [1]\n",
            "`tool` in [tool.brevander] of " + file + ": expected a table, found array"},
           {"[[tool.brevander]]\n",
            "`brevander` in [tool.brevander] of " + file + ": expected a table, found array"},
           {"[tool]\nbrevander = 1979-05-27T07:32:00Z\n",
            "`brevander` in [tool.brevander] of " + file + ": expected a table, found datetime"},
           {"[tool.brevander]\nx = 1\n",
            "unknown key `x` in [tool.brevander] of " + file +
                " (known keys: ignore, exclude, comment-max-volume, docstring-max-volume)"},
           {"a = \"caf\xe9\"\n", "could not read " + file + ": stream did not contain valid UTF-8"},
           {"[tool.brevander]\ncomment-max-volume = tru\n",
            "could not parse " + file +
                ": TOML parse error at line 2, column 25\n"
                "  |\n"
                "2 | comment-max-volume = tru\n"
                "  |                         ^\n"
                "Error while parsing boolean: expected 'true', saw 'tru\\n'\n"},
           {"a = 1 \xc3\xa9\n",
            "could not parse " + file +
                ": TOML parse error at line 1, column 7\n  |\n1 | a = 1 \xc3\xa9\n  |       ^\n"
                "Error while parsing key-value pair: expected a comment or whitespace, saw "
                "'\xc3\xa9'\n"},
           // Forms the reader takes that TOML 1.1 does not have.
           {"[tool.brevander]\ncomment-max-volume = -0x1p4\n",
            "could not parse " + file +
                ": TOML parse error at line 2, column 22\n"
                "  |\n"
                "2 | comment-max-volume = -0x1p4\n"
                "  |                      ^^^^^^\n"
                "hexadecimal floats are not part of TOML 1.1\n"},
           {"\"ok\" = 1\n[x]\n  caf\xc3\xa9.b = 1\n",
            "could not parse " + file +
                ": TOML parse error at line 3, column 3\n"
                "  |\n"
                "3 |   caf\xc3\xa9.b = 1\n"
                "  |   ^^^^^\n"
                "a bare key may only hold the letters A-Z and a-z, the digits 0-9, '_' and '-'; "
                "quote this key\n"},
           {"a+b = 1\n", "could not parse " + file +
                             ": TOML parse error at line 1, column 1\n  |\n1 | a+b = 1\n  | "
                             "^^^\na bare key may only hold the letters A-Z and a-z, the digits "
                             "0-9, '_' and '-'; quote this key\n"},
       }) {
    write("pyproject.toml", c.text);
    EXPECT_EQ(error_of("."), c.error) << c.text;
  }
  // Keys of other tools are never looked at, and TOML 1.1 forms are read.
  write("pyproject.toml", "[tool.other]\nt = { a = 1,\n  b = 07:32, \"\xc3\xa9\" = 2 "
                          "}\n[tool.brevander]\nignore = [\n  'BVR001',\n]\n"
                          "exclude = [\"\\x41\\e\"]\n");
  // The file is accepted although [tool.other] has an inline table across lines and a time without
  // seconds. In the exclude entry, the escapes \x41 and \e give the bytes A and 0x1B.
  auto got = load_config(path("."));
  ASSERT_TRUE(got.has_value()) << got.error().text();
  EXPECT_EQ(got->exclude, std::vector<std::string>{"A\x1b"});
}

// The reader builds, walks and frees its tree recursively: a key of 50,000
// segments overflowed the stack, in any pyproject.toml met on the way up.
TEST_F(ConfigTree, NestingTooDeepIsRefusedBeforeTheReaderSeesIt) {
  const std::string file = path("pyproject.toml");
  const size_t n = 50'000;
  std::string segments = "a";
  for (size_t i = 1; i < n; ++i) segments += ".a";
  // Every deep-nesting failure ends with this line, whatever form nests.
  const std::string deep = "keys, arrays and inline tables nest more than 128 levels deep\n";

  // The 129th segment of the header is one too many; 60 characters before it
  // and 200 in all are shown.
  const std::string header = "[" + segments + "]";
  write("pyproject.toml", header + "\n");
  // The 129th segment begins at column 2 + 2 × 128 = 258, which is offset 257. The excerpt starts
  // 60 bytes earlier, at offset 197, takes 200 bytes and has a marker on each side. On the caret
  // line, 3 + 62 characters place the caret under offset 257, once "1 | " and the leading marker
  // are counted.
  EXPECT_EQ(error_of("."), "could not parse " + file +
                               ": TOML parse error at line 1, column 258\n  |\n1 | \xe2\x80\xa6" +
                               header.substr(197, 200) + "\xe2\x80\xa6\n  |" +
                               std::string(62, ' ') + "^\n" + deep);

  std::string inline_tables = "x = {";
  // These inline tables are never closed, yet the nesting fault is reported. The deep statement
  // starts at offset 0, so the reader parses an empty prefix without error.
  for (size_t i = 0; i < n; ++i) inline_tables += "a={";
  for (const std::string& text : {
           "[tool.brevander]\n" + segments + " = 1\n",
           "x = {" + segments + " = 1}\n",
           "[tool]\nx = [" + std::string(n, '[') + std::string(n, ']') + "]\n",
           inline_tables,
       }) {
    write("pyproject.toml", text);
    std::string error = error_of(".");
    // Line and column vary with the form, so only the start and the final line are checked.
    EXPECT_TRUE(error.starts_with("could not parse " + file + ": TOML parse error at line "))
        << error;
    EXPECT_TRUE(error.ends_with(deep)) << error;
  }

  // A syntax error before the statement that nests too deep is the one reported.
  write("pyproject.toml", "a = tru\n" + header + "\n");
  // The prefix "a = tru\n" fails to parse, so its boolean error is reported instead of the
  // header's nesting.
  EXPECT_TRUE(error_of(".").ends_with("expected 'true', saw 'tru\\n'\n")) << error_of(".");

  // 128 levels are read: 126 header segments, the key, the array's element.
  segments.resize(2 * 125 - 1);
  // Resizing to 2 × 125 − 1 = 249 bytes keeps 125 segments, which with x make 126 header segments.
  // Adding y and its array element reaches exactly the limit of 128.
  write("pyproject.toml", "[tool.brevander]\n[x." + segments + "]\ny = [1]\n");
  EXPECT_EQ(error_of("."), "no error");
}

TEST_F(ConfigTree, FilesOverTheSizeLimitAreNotRead) {
  write("pyproject.toml", "");
  const std::string file = path("pyproject.toml");
  // A sparse file far larger than memory: refused from its size alone.
  if (::truncate(file.c_str(), off_t(100) << 30) != 0) GTEST_SKIP() << "no sparse files here";
  EXPECT_EQ(error_of("."), "could not read " + file +
                               ": the file holds 107374182400 bytes or more, over the limit of "
                               "16777216 bytes");
}

TEST_F(ConfigTree, OneSourcePerRun) {
  write("proj/pyproject.toml", "[tool.brevander]\n");
  write("proj/a.py", "");
  write("proj/sub/pyproject.toml", "[tool.brevander]\ncomment-max-volume = 1\n");
  write("plain/pyproject.toml", "[project]\n");
  // This ignore is an integer, so loading bad fails with the BadValue the last check expects,
  // before any source comparison.
  write("bad/pyproject.toml", "[tool.brevander]\nignore = 1\n");
  const std::string proj = path("proj/pyproject.toml");

  // A file and its directory under proj reach the same pyproject.toml, so the run uses that file.
  auto same = resolve_run_config({path("proj/a.py"), path("proj")});
  ASSERT_TRUE(same.has_value());
  EXPECT_EQ(same->source.config_path, proj);

  // Paths without a file and paths whose file has no table share the defaults.
  EXPECT_EQ(resolve_error({path("plain"), path("nowhere-at-all")}), "no error");

  // Loading stops at the first mismatch, plain, so proj/sub is never loaded and its different file
  // is never named.
  EXPECT_EQ(resolve_error({path("proj"), path("plain"), path("proj/sub")}),
            "check paths " + path("proj") + " (" + proj + ") and " + path("plain") +
                " (defaults: no pyproject.toml) resolve to different configuration sources; "
                "select paths under one pyproject.toml or run separate checks");
  // With plain first, the defaults are the reference and proj/sub's file is the difference.
  EXPECT_EQ(resolve_error({path("plain"), path("proj/sub")}),
            "check paths " + path("plain") + " (defaults: no pyproject.toml) and " +
                path("proj/sub") + " (" + path("proj/sub/pyproject.toml") +
                ") resolve to different configuration sources; select paths under one "
                "pyproject.toml or run separate checks");
  // A path that does not exist has no file above it, whatever its name says.
  EXPECT_EQ(resolve_error({path("proj"), path("proj/missing.py")}),
            "check paths " + path("proj") + " (" + proj + ") and " + path("proj/missing.py") +
                " (defaults: no pyproject.toml) resolve to different configuration sources; "
                "select paths under one pyproject.toml or run separate checks");
  // A broken file is reported for the first path that reaches it.
  EXPECT_EQ(resolve_error({path("proj"), path("bad")}),
            "`ignore` in [tool.brevander] of " + path("bad/pyproject.toml") +
                ": expected an array of rule codes, found integer");
}

TEST(ConfigSource, LabelsAndSameness) {
  // The odd path holds a byte that is not UTF-8, which its label shows as the three bytes of
  // U+FFFD. Sameness compares raw bytes, so defaults match only defaults.
  ConfigSource defaults, file{"/p/pyproject.toml"}, other{"/q/pyproject.toml"},
      odd{"/\xff/pyproject.toml"};
  EXPECT_EQ(source_label(defaults), "defaults: no pyproject.toml");
  EXPECT_EQ(source_label(odd), "/\xef\xbf\xbd/pyproject.toml");
  EXPECT_TRUE(same_source(defaults, ConfigSource{}));
  EXPECT_TRUE(same_source(file, ConfigSource{"/p/pyproject.toml"}));
  EXPECT_FALSE(same_source(file, other));
  EXPECT_FALSE(same_source(file, defaults));
}

}  // namespace
}  // namespace bv
