#include "config/toml_nesting.h"

#include <vector>

#include <fmt/format.h>

namespace bv {

namespace {

class Scanner {
 public:
  Scanner(std::string_view text, size_t limit) : text_(text), limit_(limit) {}

  std::optional<NestingFault> scan() {
    // The reader skips a byte order mark.
    if (text_.starts_with("\xEF\xBB\xBF")) pos_ = 3;
    size_t table_level = 0;
    while (true) {
      skip_blank();
      if (at_end()) return std::nullopt;
      statement_ = pos_;
      if (peek() == '[') {
        ++pos_;
        if (peek() == '[') ++pos_;
        size_t segments = 0;
        if (!key(0, segments)) return fault_;
        table_level = segments;
      } else {
        size_t segments = 0;
        if (!key(table_level, segments)) return fault_;
        skip_spaces();
        if (peek() == '=') {
          ++pos_;
          if (!value(table_level + segments)) return fault_;
        }
      }
      // The rest of the line holds at most white space and a comment.
      skip_line();
    }
  }

 private:
  // One level of an open array or inline table.
  struct Open {
    char close;    // ']' or '}'
    size_t level;  // of the array or table itself
  };

  bool at_end() const { return pos_ >= text_.size(); }
  char peek() const { return at_end() ? '\0' : text_[pos_]; }

  void skip_spaces() {
    while (!at_end() && (text_[pos_] == ' ' || text_[pos_] == '\t')) ++pos_;
  }
  void skip_line() {
    size_t nl = text_.find('\n', pos_);
    pos_ = nl == std::string_view::npos ? text_.size() : nl + 1;
  }
  // White space, line breaks and comments, as between statements and inside
  // arrays and inline tables.
  void skip_blank() {
    while (!at_end()) {
      char c = text_[pos_];
      if (c == ' ' || c == '\t' || c == '\r' || c == '\n')
        ++pos_;
      else if (c == '#')
        skip_line();
      else
        break;
    }
  }

  // A string of any of the four kinds, from its opening quote; stops early
  // at a line break in a one-line string.
  void skip_string() {
    const char quote = text_[pos_];
    const char triple[] = {quote, quote, quote};
    const std::string_view delimiter(triple, 3);
    const bool multi_line = text_.substr(pos_).starts_with(delimiter);
    pos_ += multi_line ? 3 : 1;
    while (!at_end()) {
      char c = text_[pos_];
      if (c == '\\' && quote == '"') {
        pos_ = std::min(pos_ + 2, text_.size());
      } else if (c == '\n' && !multi_line) {
        return;
      } else if (c == quote && !multi_line) {
        ++pos_;
        return;
      } else if (c == quote && text_.substr(pos_).starts_with(delimiter)) {
        // Up to two quotes right before the closing three belong to the text.
        pos_ += 3;
        for (int extra = 0; extra < 2 && peek() == quote; ++extra) ++pos_;
        return;
      } else {
        ++pos_;
      }
    }
  }

  static bool ends_bare_key(char c) {
    switch (c) {
      case ' ':
      case '\t':
      case '\r':
      case '\n':
      case '.':
      case '=':
      case '[':
      case ']':
      case '{':
      case '}':
      case ',':
      case '#':
      case '"':
      case '\'': return true;
      default: return false;
    }
  }

  // A dotted key whose first segment is one level below `level`; counts its
  // segments. False when a segment goes deeper than the limit.
  bool key(size_t level, size_t& segments) {
    while (true) {
      skip_spaces();
      size_t start = pos_;
      if (peek() == '"' || peek() == '\'') {
        skip_string();
      } else {
        while (!at_end() && !ends_bare_key(text_[pos_])) ++pos_;
      }
      if (pos_ == start) return true;
      if (level + ++segments > limit_) return fail(start, pos_);
      skip_spaces();
      if (peek() != '.') return true;
      ++pos_;
    }
  }

  // The value of a key at `level`, nested arrays and inline tables included,
  // kept on a stack of their own rather than the call stack.
  bool value(size_t level) {
    std::vector<Open> open;
    enum class Want { Value, Key, Separator } want = Want::Value;
    while (true) {
      if (open.empty())
        skip_spaces();
      else
        skip_blank();
      if (at_end()) return true;
      const char c = text_[pos_];
      if (!open.empty() && c == open.back().close && want != Want::Separator) {
        // An empty array or table, or a comma before the end.
        ++pos_;
        open.pop_back();
        want = Want::Separator;
        continue;
      }
      switch (want) {
        case Want::Value: {
          size_t start = pos_;
          // An array's element; a key's value has the key's level.
          if (!open.empty() && open.back().close == ']') {
            level = open.back().level + 1;
            if (level > limit_) return fail(start, start + 1);
          }
          if (c == '[' || c == '{') {
            ++pos_;
            open.push_back({c == '[' ? ']' : '}', level});
            want = c == '[' ? Want::Value : Want::Key;
            continue;
          }
          if (c == '"' || c == '\'')
            skip_string();
          else
            while (!at_end() && !ends_scalar(text_[pos_])) ++pos_;
          want = Want::Separator;
          break;
        }
        case Want::Key: {
          size_t segments = 0;
          if (!key(open.back().level, segments)) return false;
          skip_spaces();
          if (peek() == '=') {
            ++pos_;
            level = open.back().level + segments;
            want = Want::Value;
          } else {
            want = Want::Separator;
          }
          break;
        }
        case Want::Separator:
          if (open.empty()) return true;
          if (c == ',') {
            want = open.back().close == ']' ? Want::Value : Want::Key;
          } else if (c == open.back().close) {
            open.pop_back();
          }
          // Anything else is a syntax error the reader reports; step over it.
          ++pos_;
          break;
      }
    }
  }

  // A number, boolean or date-time runs up to one of these (a date and a
  // time may be separated by a space).
  static bool ends_scalar(char c) {
    return c == ',' || c == ']' || c == '}' || c == '#' || c == '\r' || c == '\n';
  }

  bool fail(size_t begin, size_t end) {
    fault_ = NestingFault{
        statement_, position(begin), position(end),
        fmt::format("keys, arrays and inline tables nest more than {} levels deep", limit_)};
    return false;
  }

  // The reader's position of byte `offset`: 1-based line, 1-based column in
  // characters.
  TextPosition position(size_t offset) const {
    std::string_view before = text_.substr(0, offset);
    size_t line_start = before.rfind('\n');
    line_start = line_start == std::string_view::npos ? 0 : line_start + 1;
    size_t line = 1;
    for (char c : before.substr(0, line_start)) line += c == '\n';
    size_t column = 1;
    for (char c : before.substr(line_start))
      column += (static_cast<unsigned char>(c) & 0xC0) != 0x80;  // UTF-8 lead bytes
    return {line, column};
  }

  std::string_view text_;
  size_t limit_;
  size_t pos_ = 0;
  size_t statement_ = 0;
  std::optional<NestingFault> fault_;
};

}  // namespace

std::optional<NestingFault> find_deep_nesting(std::string_view text, size_t limit) {
  return Scanner(text, limit).scan();
}

}  // namespace bv
