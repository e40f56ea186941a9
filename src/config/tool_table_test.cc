/*
 * Tests read_tool_table and its readers by parsing small [tool.brevander] bodies and comparing the
 * full error text. Each case therefore pins the key, the file path, the reason and the order in
 * which faults are found. A helper turns a body into either the settings or the error's text.
 * Tables of cases cover each kind of fault, the defaults and normalized values, the display of a
 * path that is not UTF-8, and the cutting of long quoted input.
 */
#include "config/tool_table.h"

#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace bv {
namespace {

// Every expected message quotes this path exactly as given.
const std::string kPath = "/p/pyproject.toml";

// The settings of a [tool.brevander] body, or the error text.
std::expected<ToolConfig, std::string> read(std::string_view body) {
  toml::parse_result doc = toml::parse(body);
  // EXPECT rather than ASSERT, since this helper returns a value: a body that does not parse is
  // flagged, and reading goes on.
  EXPECT_TRUE(doc.succeeded()) << body;
  auto config = read_tool_table(doc.table(), kPath);
  // Only the rendered text is kept, so the tests compare exactly what a user would see.
  if (!config) return std::unexpected(config.error().text());
  return std::move(*config);
}

// One body and the exact message its first fault must give.
struct Fault {
  std::string_view body;
  std::string text;
};

TEST(ReadToolTable, EveryFaultNamesKeyFileAndReason) {
  // This list of known keys ends every unknown-key message, in this order.
  const std::string known =
      "(known keys: ignore, exclude, comment-max-volume, docstring-max-volume)";
  for (const Fault& f : std::vector<Fault>{
           {"comment-max-volume = -1",
            "`comment-max-volume` in [tool.brevander] of /p/pyproject.toml: expected a whole "
            "number of words, found -1"},
           {"comment-max-volume = 150.0", "`comment-max-volume` in [tool.brevander] of "
                                          "/p/pyproject.toml: expected a whole number of words, "
                                          "found float"},
           {"docstring-max-volume = \"200\"",
            "`docstring-max-volume` in [tool.brevander] of /p/pyproject.toml: expected a whole "
            "number of words, found string"},
           {"docstring-max-volume = true", "`docstring-max-volume` in [tool.brevander] of "
                                           "/p/pyproject.toml: expected a whole number of words, "
                                           "found boolean"},
           {"comment-max-volume = nan", "`comment-max-volume` in [tool.brevander] of "
                                        "/p/pyproject.toml: expected a whole number of words, "
                                        "found float"},
           {"comment-max-volume = 1979-05-27", "`comment-max-volume` in [tool.brevander] of "
                                               "/p/pyproject.toml: expected a whole number of "
                                               "words, found datetime"},
           {"comment-max-volume = {}", "`comment-max-volume` in [tool.brevander] of "
                                       "/p/pyproject.toml: expected a whole number of words, "
                                       "found table"},
           {"docstring_max_volume = 1",
            "unknown key `docstring_max_volume` in [tool.brevander] of /p/pyproject.toml " + known},
           {"\" ignore\" = []",
            "unknown key ` ignore` in [tool.brevander] of /p/pyproject.toml " + known},
           {"ignore = \"BVR001\"", "`ignore` in [tool.brevander] of /p/pyproject.toml: expected "
                                   "an array of rule codes, found string"},
           {"ignore = [1]", "`ignore` in [tool.brevander] of /p/pyproject.toml: expected a rule "
                            "code string, found integer"},
           {"ignore = [[\"BVR001\"]]", "`ignore` in [tool.brevander] of /p/pyproject.toml: "
                                       "expected a rule code string, found array"},
           {"ignore = [\"bvr001\"]",
            "`ignore` in [tool.brevander] of /p/pyproject.toml names `bvr001`, which is not a "
            "brevander rule (shipping rules: BVR001, BVR002, BVR003)"},
           {"ignore = [\" BVR001\"]",
            "`ignore` in [tool.brevander] of /p/pyproject.toml names ` BVR001`, which is not a "
            "brevander rule (shipping rules: BVR001, BVR002, BVR003)"},
           {"exclude = \"vendor\"", "`exclude` in [tool.brevander] of /p/pyproject.toml: expected "
                                    "an array of globs, found string"},
           {"exclude = [\"ok\", 3]", "`exclude` in [tool.brevander] of /p/pyproject.toml: "
                                     "expected a glob string, found integer"},
           {"exclude = [\"ok\", \"x[\", \"/y\"]",
            "`exclude` in [tool.brevander] of /p/pyproject.toml: `x[` is not a valid glob: error "
            "parsing glob '!x[': unclosed character class; missing ']'"},
           // Keys are visited in byte order; the first fault wins.
           {"ignore = 1\ncomment-max-volume = -2", "`comment-max-volume` in [tool.brevander] of "
                                                   "/p/pyproject.toml: expected a whole number of "
                                                   "words, found -2"},
           {"comment-max-volume = -1\nExclude = []",
            "unknown key `Exclude` in [tool.brevander] of /p/pyproject.toml " + known},
           {"exclude = 1\nignore = 2", "`exclude` in [tool.brevander] of /p/pyproject.toml: "
                                       "expected an array of globs, found integer"},
       }) {
    // In the ordering cases the winner follows byte order. 'c' < 'i' puts comment-max-volume
    // before ignore, 'E' (0x45) < 'c' (0x63) puts Exclude before comment-max-volume, and 'e' < 'i'
    // puts exclude before ignore.
    auto got = read(f.body);
    // ASSERT stops the case before error() is read from a result that holds settings.
    ASSERT_FALSE(got.has_value()) << f.body;
    EXPECT_EQ(got.error(), f.text) << f.body;
  }
}

// The keys the unknown-key message lists are the keys the table reads.
TEST(ReadToolTable, EveryListedKeyIsRead) {
  // Each key is given an empty table, which none of them accepts, so a key with a branch fails
  // with its own value message, while a key without one would fail as unknown.
  for (std::string_view key : kToolKeys) {
    auto got = read(std::string(key) + " = {}");
    ASSERT_FALSE(got.has_value()) << key;
    EXPECT_TRUE(got.error().starts_with(fmt::format("`{}` in [tool.brevander]", key)))
        << got.error();
  }
}

TEST(ReadToolTable, ValuesAndDefaults) {
  // With no keys the defaults stand: 150 comment words, 200 docstring words, and nothing ignored
  // or excluded.
  auto empty = read("");
  ASSERT_TRUE(empty.has_value());
  EXPECT_EQ(empty->comment_max_volume, 150u);
  EXPECT_EQ(empty->docstring_max_volume, 200u);
  EXPECT_TRUE(empty->ignore.empty());
  EXPECT_TRUE(empty->exclude.empty());
  EXPECT_EQ(empty->source.config_path, kPath);

  // A word limit may be 0 or the largest int64_t. Repeated and unsorted codes collapse, while
  // exclude entries are normalized (" vendor " becomes "vendor", "./build/" becomes "/build/") and
  // keep their repeats.
  auto full = read("comment-max-volume = 0\ndocstring-max-volume = 9_223_372_036_854_775_807\n"
                   "ignore = [\"BVR003\", \"BVR001\", \"BVR003\"]\n"
                   "exclude = [\" vendor \", \"./build/\", \"*.pyc\", \"*.pyc\"]");
  ASSERT_TRUE(full.has_value()) << full.error();
  EXPECT_EQ(full->comment_max_volume, 0u);
  EXPECT_EQ(full->docstring_max_volume, 9223372036854775807u);
  EXPECT_EQ(full->ignore, (std::vector<RuleCode>{RuleCode::BVR001, RuleCode::BVR003}));
  EXPECT_EQ(full->exclude, (std::vector<std::string>{"vendor", "/build/", "*.pyc", "*.pyc"}));

  // Empty arrays are accepted and leave both lists empty.
  auto none = read("ignore = []\nexclude = []");
  ASSERT_TRUE(none.has_value());
  EXPECT_TRUE(none->ignore.empty());
  EXPECT_TRUE(none->exclude.empty());
}

TEST(ReadToolTable, NonUtf8PathIsDisplayedWithReplacement) {
  toml::parse_result doc = toml::parse("bad = 1");
  // Called directly because read fixes the path; the unknown key bad yields an error that carries
  // the path.
  auto got = read_tool_table(doc.table(), "/p\xff/pyproject.toml");
  ASSERT_FALSE(got.has_value());
  // The byte 0xFF, not valid UTF-8, is shown as U+FFFD, encoded EF BF BD; the rest of the path is
  // unchanged.
  EXPECT_EQ(std::get<ConfigError::InFile>(got.error().kind).path, "/p\xef\xbf\xbd/pyproject.toml");
}

// A long piece of input is quoted cut to its first and last 100 characters,
// however many times and wherever the message quotes it.
TEST(ReadToolTable, LongQuotedInputIsCut) {
  // Each end piece is 100 characters, the length kept at each end of a cut quotation, and the
  // middle pushes the input far past 200.
  const std::string a(100, 'a'), z(100, 'z'), middle(100000, 'm');
  // The expected quotation of a + middle + z: its first 100 characters, an ellipsis, then its last
  // 100.
  const std::string cut = a + "\u2026" + z;
  // Where the input starts with other characters, those take the first places, so the head is '['
  // plus 99 a's. The glob reader's own message quotes the glob with '!' prepended, so its head is
  // '![' plus 98 a's.
  struct Case {
    std::string body, text;
  } cases[] = {
      // A glob the glob reader refuses, quoted by the entry and by the reader.
      {"exclude = [\"[" + a + middle + z + "\"]",
       "`exclude` in [tool.brevander] of /p/pyproject.toml: `[" + a.substr(1) + "\u2026" + z +
           "` is not a valid glob: error parsing glob '![" + a.substr(2) + "\u2026" + z +
           "': unclosed character class; missing ']'"},
      {"exclude = [\"../" + a + middle + z + "\"]",
       "`exclude` in [tool.brevander] of /p/pyproject.toml: `../" + a.substr(3) + "\u2026" + z +
           "` escapes the directory of the configuration file with `..`, so no path this walk "
           "can reach will ever match it"},
      // Quoted twice, the advice with the entry's own characters.
      {"exclude = [\"/" + a + middle + z + "\"]",
       "`exclude` in [tool.brevander] of /p/pyproject.toml: `/" + a.substr(1) + "\u2026" + z +
           "` is anchored with a leading `/`, which this tool does not accept because ruff's own "
           "reading of it depends on the shape; write `./" +
           cut + "` instead"},
      {"exclude = [\"!" + a + middle + z + "\"]",
       "`exclude` in [tool.brevander] of /p/pyproject.toml: `!" + a.substr(1) + "\u2026" + z +
           "` starts with `!`, which would negate the exclusion into a no-op; `exclude` entries "
           "are exclusions already, and re-inclusion is not supported"},
      {"ignore = [\"" + a + middle + z + "\"]",
       "`ignore` in [tool.brevander] of /p/pyproject.toml names `" + cut +
           "`, which is not a brevander rule (shipping rules: BVR001, BVR002, BVR003)"},
      {"\"" + a + middle + z + "\" = 1",
       "unknown key `" + cut +
           "` in [tool.brevander] of /p/pyproject.toml"},  // known keys cut below
      // Characters of several bytes are cut whole, and at 200 nothing is cut.
      {"ignore = [\"" + std::string(40000, 'x') + "\u00e9\u20ac\U0001F600" + "\"]",
       "`ignore` in [tool.brevander] of /p/pyproject.toml names `" + std::string(100, 'x') +
           "\u2026" + std::string(97, 'x') +
           "\u00e9\u20ac\U0001F600`, which is not a brevander rule (shipping rules: BVR001, "
           "BVR002, "
           "BVR003)"},
      {"ignore = [\"" + a + z + "\"]",
       "`ignore` in [tool.brevander] of /p/pyproject.toml names `" + a + z +
           "`, which is not a brevander rule (shipping rules: BVR001, BVR002, BVR003)"},
  };
  // In the multibyte case the 40003-character code keeps as its last 100 characters 97 x's and the
  // three multibyte characters, each cut whole, while a + z, at exactly 200 characters, is quoted
  // uncut.
  for (const Case& c : cases) {
    auto got = read(c.body);
    ASSERT_FALSE(got.has_value());
    std::string text = got.error();
    // The known keys listed after an unknown one are no input.
    if (size_t known = text.find(" (known keys"); known != std::string::npos) text.resize(known);
    // Only the first 40 bytes of a body are printed on failure, since bodies run past 100000
    // characters.
    EXPECT_EQ(text, c.text) << c.body.substr(0, 40);
  }
}

}  // namespace
}  // namespace bv
