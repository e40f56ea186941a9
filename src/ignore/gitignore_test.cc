/*
 * Tests the ignore-line matcher through `Gitignore::build` and `matched`. Parameterized suites
 * each compile a few lines under the root "/proj" and check the verdict for one path, covering
 * anchoring, wildcards and which line decides. Separate tests check that a compile fault message
 * quotes the offending line and that the lenient builder drops bad lines from file text. They also
 * check that many stars do not cause exponential backtracking, and that an empty relative path or
 * an empty set yields `None`.
 */
#include "ignore/gitignore.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace bv::ignore {
namespace {

// Uses `/proj` as the default root, which the anchoring cases depend on. A failed build records a
// non-fatal expectation carrying the fault message and returns an empty `Gitignore`, so the
// caller's own comparison still runs.
Gitignore compile(std::vector<std::string_view> lines, std::string_view root = "/proj") {
  auto g = Gitignore::build(root, lines);
  EXPECT_TRUE(g.has_value()) << (g ? "" : g.error().message);
  return g ? std::move(*g) : Gitignore();
}

// One parameterized case. `is_dir` is passed straight to `matched`, so lines ending in '/' can be
// checked against both files and directories.
struct MatchCase {
  std::vector<std::string_view> lines;
  std::string_view path;
  bool is_dir;
  Match want;
};

// GoogleTest finds this overload by name and uses it to print a failing parameter as its quoted
// lines, path and directory flag, rather than as raw bytes.
void PrintTo(const MatchCase& c, std::ostream* os) {
  *os << "[";
  for (auto l : c.lines) *os << "'" << l << "' ";
  *os << "] path '" << c.path << "' dir " << c.is_dir;
}

class GitignoreMatch : public testing::TestWithParam<MatchCase> {};

TEST_P(GitignoreMatch, Verdict) {
  const MatchCase& c = GetParam();
  EXPECT_EQ(compile(c.lines).matched(c.path, c.is_dir), c.want);
}

// Short aliases keep each case table to one or two cases per line.
constexpr Match N = Match::None, I = Match::Ignore, W = Match::Whitelist;

// Paths are made relative to the "/proj" root before matching. So "/proj/vendor" becomes "vendor",
// while "/projx/vendor" shares only a prefix and stays unmatched. The pattern "/proj" is itself
// relative and so matches the path "proj".
INSTANTIATE_TEST_SUITE_P(
    Anchoring, GitignoreMatch,
    testing::Values(
        // A name without '/' matches at any depth, files and directories.
        MatchCase{{"vendor"}, "vendor", false, I},
        MatchCase{{"vendor"}, "src/deep/vendor", true, I},
        MatchCase{{"vendor"}, "vendored", false, N}, MatchCase{{"vendor"}, "vendor/x.py", false, N},
        // A leading '/' or a '/' inside anchors at the root.
        MatchCase{{"/vendor"}, "vendor", false, I}, MatchCase{{"/vendor"}, "src/vendor", false, N},
        MatchCase{{"tests/fixtures"}, "tests/fixtures", true, I},
        MatchCase{{"tests/fixtures"}, "a/tests/fixtures", true, N},
        // A trailing '/' restricts to directories.
        MatchCase{{"build/"}, "build", true, I}, MatchCase{{"build/"}, "build", false, N},
        MatchCase{{"build/"}, "a/build", true, I}, MatchCase{{"/build/"}, "a/build", true, N},
        // Paths given with the root or "./" in front are made relative.
        MatchCase{{"/vendor"}, "/proj/vendor", true, I},
        MatchCase{{"/vendor"}, "./vendor", true, I},
        MatchCase{{"vendor"}, "/proj/src/vendor", true, I},
        // The root only counts as a whole component.
        MatchCase{{"/x/vendor"}, "/projx/vendor", true, N},
        MatchCase{{"/proj"}, "proj", false, I}));

// Literal bytes are compared case-sensitively. `?` and classes consume one UTF-8 character, so the
// two bytes of "é" count as one. Within a segment, `**` behaves like `*`. A '/' inside any brace
// alternative anchors the whole line.
INSTANTIATE_TEST_SUITE_P(
    Wildcards, GitignoreMatch,
    testing::Values(
        MatchCase{{"*.pyc"}, "a/b/c.pyc", false, I}, MatchCase{{"*.pyc"}, ".pyc", false, I},
        MatchCase{{"*.pyc"}, "c.pyc.bak", false, N},
        MatchCase{{"*.tar.gz"}, "x/a.tar.gz", false, I},
        MatchCase{{"test_*"}, "pkg/test_a.py", false, I},
        MatchCase{{"*_test*"}, "a_test_b", false, I}, MatchCase{{"src/*.py"}, "src/a.py", false, I},
        MatchCase{{"src/*.py"}, "src/x/a.py", false, N}, MatchCase{{"a?c"}, "abc", false, I},
        MatchCase{{"a?c"}, "a/c", false, N},
        MatchCase{{"a?c"},
                  "a\xc3\xa9"
                  "c",
                  false,
                  I},  // `?` takes a whole character
        MatchCase{{"a*"}, "ab/c", false, N},
        // `**` as whole segments.
        MatchCase{{"**/logs"}, "logs", true, I}, MatchCase{{"**/logs"}, "a/b/logs", true, I},
        MatchCase{{"a/**/b"}, "a/b", false, I}, MatchCase{{"a/**/b"}, "a/x/y/b", false, I},
        MatchCase{{"a/**/b"}, "ab", false, N}, MatchCase{{"doc/**"}, "doc/a/b.txt", false, I},
        MatchCase{{"doc/**"}, "doc", true, N}, MatchCase{{"**"}, "any/thing", false, I},
        MatchCase{{"/**"}, "x", false, I},
        // `**` inside a segment is a plain star.
        MatchCase{{"a**b"}, "axxb", false, I}, MatchCase{{"a**b"}, "ax/xb", false, N},
        MatchCase{{"x/**.py"}, "x/a.py", false, I}, MatchCase{{"x/**.py"}, "x/y/a.py", false, N},
        // Classes.
        MatchCase{{"[abc].py"}, "b.py", false, I}, MatchCase{{"[abc].py"}, "d.py", false, N},
        MatchCase{{"[!abc].py"}, "d.py", false, I}, MatchCase{{"[^abc].py"}, "a.py", false, N},
        MatchCase{{"[a-c]x"}, "bx", false, I}, MatchCase{{"[]a]"}, "]", false, I},
        MatchCase{{"[a-]"}, "-", false, I}, MatchCase{{"x[!a]y"}, "x/y", false, N},
        MatchCase{{"[[:digit:]]*"}, "7up", false, I}, MatchCase{{"[\\]]"}, "]", false, I},
        MatchCase{{"[\xc3\xa9]"}, "\xc3\xa9", false, I},
        // Alternatives, nested too.
        MatchCase{{"*.{py,pyi}"}, "a.pyi", false, I}, MatchCase{{"*.{py,pyi}"}, "a.pyc", false, N},
        MatchCase{{"{a,b/c}"}, "x/a", false, N},  // the '/' in one alternative anchors the line
        MatchCase{{"{a,b/c}"}, "b/c", false, I}, MatchCase{{"x{a,{b,c}d}"}, "xcd", false, I},
        MatchCase{{"a,b"}, "a,b", false, I}, MatchCase{{"[{]"}, "{", false, I},
        // Escapes, comments and spaces.
        MatchCase{{"\\#x"}, "#x", false, I}, MatchCase{{"#x"}, "#x", false, N},
        MatchCase{{"\\!x"}, "!x", false, I}, MatchCase{{"a\\*"}, "ab", false, N},
        MatchCase{{"a\\*"}, "a*", false, I}, MatchCase{{"\\{a,b\\}"}, "{a,b}", false, I},
        MatchCase{{"x  "}, "x", false, I}, MatchCase{{"x\\ "}, "x ", false, I},
        MatchCase{{"x\\  "}, "x ", false, I}, MatchCase{{"   "}, "   ", false, N},
        // Case matters.
        MatchCase{{"Vendor"}, "vendor", true, N}, MatchCase{{"*.PY"}, "a.py", false, N}));

// The last line that applies to the path decides. A trailing-'/' line does not apply to a file, so
// with "!x" then "x/", the file x is whitelisted and the directory x is ignored.
INSTANTIATE_TEST_SUITE_P(
    LastLineWins, GitignoreMatch,
    testing::Values(MatchCase{{"*.py", "!keep.py"}, "keep.py", false, W},
                    MatchCase{{"!keep.py", "*.py"}, "keep.py", false, I},
                    MatchCase{{"*.py", "!keep.py"}, "other.py", false, I},
                    // A directory-only line does not hide an earlier line for a file.
                    MatchCase{{"!x", "x/"}, "x", false, W}, MatchCase{{"!x", "x/"}, "x", true, I},
                    MatchCase{{"!/a/b", "a/*", "!a/[b]", "a/b"}, "a/b", false, I},
                    MatchCase{{"a/b", "!a/*"}, "a/b", false, W},
                    MatchCase{{"build/", "!a?c", "abc"}, "abc", false, I},
                    MatchCase{{"!b*", "*.{x,y}", "!*c.y"}, "abc.y", false, W}));

// Each bad line follows a valid "ok" line, so the message must name the line that actually failed.
// The last case has 11 two-way groups, which gives 2^11 = 2048 alternatives, over the 1024 limit.
TEST(Gitignore, CompileFaultsNameTheLine) {
  struct Case {
    std::string_view line, want;
  };
  for (const Case& c : std::vector<Case>{
           {"!x[", "error parsing glob '!x[': unclosed character class; missing ']'"},
           {"[!]", "error parsing glob '[!]': unclosed character class; missing ']'"},
           {"[z-a]", "error parsing glob '[z-a]': invalid range; 'z' > 'a'"},
           {"a{b", "error parsing glob 'a{b': unclosed alternate group; missing '}'"},
           {"a}b", "error parsing glob 'a}b': unopened alternate group; missing '{'"},
           {"ab\\", "error parsing glob 'ab\\': dangling '\\'"},
           {"{a,b}{c,d}{e,f}{g,h}{i,j}{k,l}{m,n}{o,p}{q,r}{s,t}{u,v}",
            "error parsing glob '{a,b}{c,d}{e,f}{g,h}{i,j}{k,l}{m,n}{o,p}{q,r}{s,t}{u,v}': more "
            "than 1024 alternatives in braces"},
       }) {
    auto g = Gitignore::build(".", {"ok", c.line});
    ASSERT_FALSE(g.has_value()) << c.line;
    EXPECT_EQ(g.error().message, c.want);
  }
}

// `build_lenient` reads whole file text with either CRLF or LF endings. A line that fails to
// compile, such as "bad[", is dropped without affecting the lines after it. A final line with no
// newline still counts. Text holding only comments and blank lines gives an empty set.
TEST(Gitignore, LenientBuildDropsBadLinesAndReadsFileText) {
  Gitignore g = Gitignore::build_lenient("/r", "# comment\r\n*.log\r\nbad[\n\n!keep.log\nlast");
  EXPECT_EQ(g.matched("a.log", false), Match::Ignore);
  EXPECT_EQ(g.matched("keep.log", false), Match::Whitelist);
  EXPECT_EQ(g.matched("last", false), Match::Ignore);
  EXPECT_EQ(g.matched("bad[", false), Match::None);
  EXPECT_EQ(g.root(), "/r");
  EXPECT_FALSE(g.empty());
  EXPECT_TRUE(Gitignore::build_lenient("/r", "# only\n\n").empty());
}

// Passing depends on the matcher not trying every split of the name among the stars. The 40 'a's
// without a trailing 'b' must be rejected quickly.
TEST(Gitignore, ManyStarsStayFast) {
  // Backtracking over every split of this name would take about 40^12 steps.
  std::string name(40, 'a');
  Gitignore g = compile({"*a*a*a*a*a*a*a*a*a*a*a*b", "**/x/**/*a*a*a*a*a*a*c/**/y"});
  EXPECT_EQ(g.matched(name, false), Match::None);
  EXPECT_EQ(g.matched(name + "b", false), Match::Ignore);
  EXPECT_EQ(g.matched("x/q/" + name + "c/r/y", false), Match::Ignore);
  // No segment between x/ and /y ends in 'c', so the second line fails, and none of the three
  // segments ends in 'b' either.
  EXPECT_EQ(g.matched("x/q/" + name + "/" + name + "/" + name + "/y", false), Match::None);
}

// "/proj" under root "/proj" becomes the empty relative path, which even "*" does not match. A
// lone "!" gives a whitelist line whose pattern matches nothing.
TEST(Gitignore, EmptyPathAndEmptySetMatchNothing) {
  EXPECT_EQ(compile({"*"}).matched("/proj", true), Match::None);
  EXPECT_EQ(Gitignore().matched("a", false), Match::None);
  EXPECT_EQ(compile({"!"}).matched("a", false), Match::None);
}

}  // namespace
}  // namespace bv::ignore
