/*
 * Tests the Python tokenizer in two forms. tokenize turns a whole text into a vector of Token plus
 * a CommentList of comment starts. TokenSource hands out the same tokens a batch at a time through
 * fill, throwing SyntaxFail and writing the place into the SyntaxError it was built with. The
 * cases cover indentation, keywords against near-miss names, f-string parts, comment offsets,
 * CommentList marks, on-demand filling, agreement between the tokenizer's common and general
 * paths, and the cost of each kind of line break.
 */
#include "python/tokenizer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <utility>
#include <vector>

namespace bv::python {
namespace {

// Reduces a tokenization to its kinds. A failure is reported by the EXPECT, but the tokens made so
// far are still returned; error() is evaluated only when the check fails.
std::vector<Tok> kinds(std::string_view text) {
  std::vector<Token> tokens;
  CommentList comments;
  auto done = tokenize(text, tokens, comments);
  EXPECT_TRUE(done) << done.error().message();
  std::vector<Tok> out;
  for (const Token& t : tokens) out.push_back(t.kind);
  return out;
}

// The blank line and the comment-only line give no Newline or Indent, the Dedent comes just before
// z, and z still gets a Newline although the text has no final line break.
TEST(Tokenizer, IndentationAndImplicitNewlineAtEnd) {
  EXPECT_EQ(kinds("if x:\n  y\n\n  # c\nz"),
            (std::vector<Tok>{Tok::If, Tok::Name, Tok::Colon, Tok::Newline, Tok::Indent, Tok::Name,
                              Tok::Newline, Tok::Dedent, Tok::Name, Tok::Newline, Tok::EndMarker}));
}

TEST(Tokenizer, EveryKeywordAndItsNearMisses) {
  const std::vector<std::pair<std::string, Tok>> keywords = {{"False", Tok::False},
                                                             {"None", Tok::None},
                                                             {"True", Tok::True},
                                                             {"and", Tok::And},
                                                             {"as", Tok::As},
                                                             {"assert", Tok::Assert},
                                                             {"async", Tok::Async},
                                                             {"await", Tok::Await},
                                                             {"break", Tok::Break},
                                                             {"class", Tok::Class},
                                                             {"continue", Tok::Continue},
                                                             {"def", Tok::Def},
                                                             {"del", Tok::Del},
                                                             {"elif", Tok::Elif},
                                                             {"else", Tok::Else},
                                                             {"except", Tok::Except},
                                                             {"finally", Tok::Finally},
                                                             {"for", Tok::For},
                                                             {"from", Tok::From},
                                                             {"global", Tok::Global},
                                                             {"if", Tok::If},
                                                             {"import", Tok::Import},
                                                             {"in", Tok::In},
                                                             {"is", Tok::Is},
                                                             {"lambda", Tok::Lambda},
                                                             {"nonlocal", Tok::Nonlocal},
                                                             {"not", Tok::Not},
                                                             {"or", Tok::Or},
                                                             {"pass", Tok::Pass},
                                                             {"raise", Tok::Raise},
                                                             {"return", Tok::Return},
                                                             {"try", Tok::Try},
                                                             {"while", Tok::While},
                                                             {"with", Tok::With},
                                                             {"yield", Tok::Yield}};
  for (const auto& [word, kind] : keywords) {
    EXPECT_EQ(kinds(word)[0], kind) << word;
    // One byte more, one less, another last byte, another case: names.
    std::string longer = word, shorter = word, other_last = word, other_case = word;
    longer.push_back('x');
    shorter.pop_back();
    // For example "as" becomes "a_": matching every byte but the last must not be enough to make a
    // keyword.
    other_last.back() = '_';
    // Flipping bit 0x20 swaps the case of an ASCII letter, so "None" becomes "none" and "and"
    // becomes "And"; keywords must match case and all.
    other_case[0] = char(other_case[0] ^ 0x20);
    for (const std::string& near : {longer, shorter, other_last, other_case}) {
      if (!near.empty()) {
        EXPECT_EQ(kinds(near)[0], Tok::Name) << near;
      }
    }
  }
  // Soft keywords and builtins are names.
  for (const char* name : {"match", "case", "type", "print", "self", "_", "i", "ifx"})
    EXPECT_EQ(kinds(name)[0], Tok::Name) << name;
}

// The spec ">" after the colon comes as an FStringMiddle, and its nested field {w} gets braces of
// its own, so two RBrace tokens close w and then x; the r after the Exclamation is a plain Name.
TEST(Tokenizer, FStringPartsAndFormatSpec) {
  EXPECT_EQ(kinds("f'a{x!r:>{w}}b'"),
            (std::vector<Tok>{Tok::FStringStart, Tok::FStringMiddle, Tok::LBrace, Tok::Name,
                              Tok::Exclamation, Tok::Name, Tok::Colon, Tok::FStringMiddle,
                              Tok::LBrace, Tok::Name, Tok::RBrace, Tok::RBrace, Tok::FStringMiddle,
                              Tok::FStringEnd, Tok::Newline, Tok::EndMarker}));
  // A colon inside brackets is part of the expression, not a format spec.
  EXPECT_EQ(kinds("f'{a[1:2]}'")[3], Tok::LSqb);
}

// The text starts with the three-byte order mark, so the first comment starts at 3 + 9 = 12, where
// 9 is the length of "x = (1,  ". Comments must be found inside brackets, after a backslash
// continuation, inside an f-string replacement field, and after a lone \r at the very end, while
// '# no' inside a string literal is not a comment.
TEST(Tokenizer, CommentRangesAreByteOffsetsIncludingTheByteOrderMark) {
  std::vector<Token> tokens;
  CommentList comments;
  const std::string text =
      "\xEF\xBB\xBFx = (1,  # a\n 2)  \\\n# b\ns = f'''{x # c\n}''' + '# no'\r# d";
  auto done = tokenize(text, tokens, comments);
  ASSERT_TRUE(done) << done.error().message();
  std::vector<std::string> got;
  // Only starts are stored, so ranges needs the text to find where each comment ends; each range
  // stops before its line break.
  for (const TextRange& c : comments.ranges(text))
    got.push_back(text.substr(c.start, c.end - c.start));
  EXPECT_EQ(got, (std::vector<std::string>{"# a", "# b", "# c", "# d"}));
  EXPECT_EQ(*comments.begin(), 12u);
}

// Starts are kept as distances in a variable-length code: every length of
// it comes back whole, and going back to a mark drops what came after.
TEST(CommentList, KeepsStartsAcrossEveryCodeLengthAndGoesBackToAMark) {
  // The values ascend, as comment starts in a file do, and come in pairs one apart up to near the
  // 32-bit maximum.
  const std::vector<uint32_t> starts = {0,         1,         129,         130,
                                        16513,     16514,     2113665,     2113666,
                                        270549121, 270549122, 0xFFFFFF00u, 0xFFFFFFFEu};
  CommentList list;
  CommentList::Mark half;
  for (size_t i = 0; i < starts.size(); ++i) {
    // With 12 values the mark is taken at i = 6, before the seventh push, so truncating to it
    // keeps six starts.
    if (i == starts.size() / 2) half = list.mark();
    list.push_back(starts[i]);
  }
  EXPECT_EQ(list.size(), starts.size());
  EXPECT_EQ(std::vector<uint32_t>(list.begin(), list.end()), starts);
  list.truncate(half);
  // After the truncate the list holds {0, 1, 129, 130, 16513, 16514}; 0xFFFFFFFE pushed now must
  // read back as itself, although the values that followed the mark are gone.
  list.push_back(starts.back());
  std::vector<uint32_t> kept(starts.begin(), starts.begin() + std::ptrdiff_t(starts.size() / 2));
  kept.push_back(starts.back());
  EXPECT_EQ(std::vector<uint32_t>(list.begin(), list.end()), kept);
  EXPECT_EQ(list.size(), kept.size());
  list.clear();
  EXPECT_TRUE(list.empty());
  EXPECT_EQ(list.begin(), list.end());
}

TEST(Tokenizer, TokensComeOnDemand) {
  CommentList comments;
  std::string text;
  // 1000 lines of six bytes each put the lone quote, an unterminated string, at offset 6000, which
  // is text.size() - 1.
  for (int i = 0; i < 1000; ++i) text += "a = b\n";
  text += "'";
  SyntaxError error;
  TokenSource source(text, comments, error);
  std::vector<Token> tokens;
  // fill tokenizes until at least the asked number of tokens is held and may hold more, hence the
  // GE check.
  source.fill(tokens, 10);  // the error at the end is not reached yet
  EXPECT_GE(tokens.size(), 10u);
  // SIZE_MAX asks for everything, which reaches the quote; the failure comes as a thrown
  // SyntaxFail, and its place is written to the error given to the constructor.
  EXPECT_THROW(source.fill(tokens, SIZE_MAX), SyntaxFail);
  EXPECT_EQ(error.range.start, text.size() - 1);
}

// Names, the commonest operators and brackets are lexed on a path of their
// own, which hands everything else over where it starts: the tokens must be
// the same however the text is cut, and a fault found on the other path
// must still be found.
TEST(Tokenizer, TheCommonPathHandsOverWhereItShould) {
  // The cases sit where the paths hand over: ".5" is one number and "..." one token, not dots. The
  // u and rb prefixes join their strings, while ab stays a name before 'y'. There are non-ASCII
  // names, a colon that starts an f-string spec next to one in a dict display, and line breaks
  // inside brackets, which give no token.
  struct Case {
    std::string text;
    // An extra "|" marks each Newline that is not at the very end, so "||" shows where a logical
    // line ends; the implicit Newline at the end of the text adds nothing.
    std::string tokens;  // each token's text, then "|"
  } cases[] = {
      {"a.b(c, d[e]) == f", "a|.|b|(|c|,|d|[|e|]|)|==|f|"},
      {"x := y.z:w", "x|:=|y|.|z|:|w|"},
      {"x = .5 + a...", "x|=|.5|+|a|...|"},
      {"u'x' + ab'y' + abc + rb\"z\"", "u'x'|+|ab|'y'|+|abc|+|rb\"z\"|"},
      {"\u00e9t\u00e9 = f(\n  1,\n  2)", "\u00e9t\u00e9|=|f|(|1|,|2|)|"},
      {"f'{a:{b}}' + {c: [d]}", "f'|{|a|:|{|b|}|}|'|+|{|c|:|[|d|]|}|"},
      {"a(\r\n b)\r\nc", "a|(|b|)||c|"},
  };
  for (const Case& c : cases) {
    std::vector<Token> tokens;
    CommentList comments;
    auto done = tokenize(c.text, tokens, comments);
    ASSERT_TRUE(done) << c.text << ": " << done.error().message();
    std::string seen;
    for (const Token& t : tokens)
      if (t.kind != Tok::Newline && t.kind != Tok::EndMarker && t.kind != Tok::Indent &&
          t.kind != Tok::Dedent)
        seen += c.text.substr(t.start, t.end - t.start) + "|";
      else if (t.kind == Tok::Newline && t.end < c.text.size())
        seen += "|";
    EXPECT_EQ(seen, c.tokens) << c.text;
    // A token at a time, as the parser may ask for them.
    SyntaxError error;
    TokenSource source(c.text, comments, error);
    std::vector<Token> one_by_one;
    // Each call asks for one more token than the one before, until EndMarker arrives, so fill must
    // resume exactly where the last call stopped; starts and kinds must then match the whole-text
    // run.
    for (size_t want = 1; one_by_one.empty() || one_by_one.back().kind != Tok::EndMarker; ++want)
      source.fill(one_by_one, want);
    ASSERT_EQ(one_by_one.size(), tokens.size()) << c.text;
    for (size_t k = 0; k < tokens.size(); ++k) {
      EXPECT_EQ(one_by_one[k].start, tokens[k].start) << c.text << " token " << k;
      EXPECT_EQ(one_by_one[k].kind, tokens[k].kind) << c.text << " token " << k;
    }
  }
  // "$" lexes as Unknown at index 2, after a and =. The last text opens 201 brackets before
  // closing any and must be refused for its depth, not matched.
  const std::pair<std::string, std::string> errors[] = {
      {"a = (b]", "closing parenthesis ']' does not match opening parenthesis '('"},
      {"a = b)", "unmatched ')'"},
      {"x = $", "invalid syntax"},
      {"a = (" + std::string(200, '(') + std::string(201, ')'), "too many nested parentheses"},
  };
  for (const auto& [text, message] : errors) {
    std::vector<Token> tokens;
    CommentList comments;
    auto done = tokenize(text, tokens, comments);
    if (message == "invalid syntax") {
      // The tokenizer leaves an unknown character to the parser.
      ASSERT_TRUE(done);
      EXPECT_EQ(tokens[2].kind, Tok::Unknown);
      continue;
    }
    ASSERT_FALSE(done) << text;
    EXPECT_EQ(done.error().message(), message) << text;
  }
}

// Each comment is scanned up to its own line break, whichever of `\n`,
// `\r\n` or a lone `\r` ends it, never to the end of the file.
TEST(Tokenizer, EveryLineBreakCostsTheSame) {
  // With 300000 lines of "# c", a comment scan that ran on to the end of the file would take time
  // growing with the square of the line count. The bounds below allow a lone \r and \r\n five
  // times the \n time plus 0.05 seconds.
  constexpr int kLines = 300000;
  auto seconds_to_tokenize = [&](std::string_view brk) {
    std::string text;
    for (int i = 0; i < kLines; ++i) (text += "# c") += brk;
    std::vector<Token> tokens;
    CommentList comments;
    const auto start = std::chrono::steady_clock::now();
    auto done = tokenize(text, tokens, comments);
    EXPECT_TRUE(done) << done.error().message();
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(comments.size(), size_t(kLines));
    uint32_t last = 0;
    for (uint32_t start : comments) last = start;
    // The last comment must end after its three bytes whichever break follows it, so neither a
    // lone \r nor \r\n is taken into the comment.
    EXPECT_EQ(comment_range(text, last), (TextRange{last, last + 3}));
    return took.count();
  };
  const double lf = seconds_to_tokenize("\n");
  EXPECT_LT(seconds_to_tokenize("\r"), 5 * lf + 0.05);
  EXPECT_LT(seconds_to_tokenize("\r\n"), 5 * lf + 0.05);
}

}  // namespace
}  // namespace bv::python
