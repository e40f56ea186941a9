#include "extract/clean.h"

#include <algorithm>
#include <array>
#include <vector>

#include "extract/text.h"
#include "extract/words.h"
#include "unicode/chars.h"

namespace bv {

uint64_t indentation_width(std::string_view line) {
  uint64_t width = 0;
  for (size_t i = 0; i < line.size();) {
    char32_t c = unicode::decode(line, i);
    if (c == '\t')
      width = width / 8 * 8 + 8;
    else if (c == '\f')
      width = 0;
    else if (unicode::is_white_space(c))
      ++width;
    else
      break;
  }
  return width;
}

namespace {

// Whether `t` starts with `prefix` and is either exactly it or continues
// with White_Space.
bool starts_word(std::string_view t, std::string_view prefix) {
  if (!t.starts_with(prefix)) return false;
  if (t.size() == prefix.size()) return true;
  size_t i = prefix.size();
  return unicode::is_white_space(unicode::decode(t, i));
}

bool is_prompt_or_continuation(std::string_view t) {
  return starts_word(t, ">>>") || starts_word(t, "...");
}

bool is_one_of(std::string_view t, std::initializer_list<std::string_view> names) {
  for (std::string_view n : names)
    if (t == n) return true;
  return false;
}

bool is_dashes(std::string_view t) {
  for (char c : t)
    if (c != '-') return false;
  return true;
}

// The lines of a text are walked by the offsets where they start, each
// found again from its start when it is looked at: a text of many short
// lines (a docstring of blank lines, say) then needs no storage per line.
// A line ends at `\n` (a `\r` before it is not part of the line); a text
// that ends with a break has no empty line after it.
class Cleaner {
 public:
  Cleaner(std::string_view text, std::string& out) : text_(text), out_(out) {
    out_.clear();
    out_.reserve(text.size() + 1);
  }

  // Returns whether every line was kept.
  bool run() {
    size_t m = 0;
    while (m < text_.size()) {
      if (text_[m] == '\n') {
        // Empty lines are kept as they are, a run of them at once.
        size_t k = std::min(text_.find_first_not_of('\n', m), text_.size());
        out_.append(k - m, '\n');
        m = k;
        continue;
      }
      m = step(m);
    }
    return !dropped_;
  }

 private:
  // The line starting at m, without its break. The last two lines asked
  // for are remembered: a step looks at its line and the next, several
  // times each.
  std::string_view text(size_t m) const {
    for (const Seen& seen : seen_)
      if (seen.at == m) return seen.line;
    size_t nl = text_.find('\n', m);
    if (nl == std::string_view::npos) nl = text_.size();
    const size_t end = nl > m && text_[nl - 1] == '\r' ? nl - 1 : nl;
    Seen& slot = seen_[next_seen_];
    next_seen_ ^= 1;
    slot = {m, text_.substr(m, end - m)};
    return slot.line;
  }
  std::string_view trimmed(size_t m) const { return trim(text(m)); }
  // Where the line after the one starting at m starts; the text's size past
  // the last.
  size_t next(size_t m) const {
    const size_t nl = text_.find('\n', m + text(m).size());
    return nl == std::string_view::npos ? text_.size() : nl + 1;
  }
  bool exists(size_t m) const { return m < text_.size(); }
  uint64_t width(size_t m) const { return indentation_width(text(m)); }
  // Drops the lines from m up to k.
  size_t drop(size_t m, size_t k) {
    if (k > m) dropped_ = true;
    return k;
  }

  // Handles line m and what it governs; returns the next line to look at.
  size_t step(size_t m) {
    std::string_view t = trimmed(m);
    // Every rule needs one of a few first characters, a trailing colon or an
    // underline on the next line: most lines are kept after a glance.
    const size_t after = next(m);
    const bool underlined = exists(after) && trimmed(after).starts_with('-');
    if (t.empty() ||
        (t[0] != '>' && t[0] != '`' && t[0] != ':' && t.back() != ':' && !underlined)) {
      keep(m);
      return after;
    }
    if (starts_word(t, ">>>")) return doctest(m);
    if (t.starts_with("```")) return fence(m);
    if (is_one_of(t, {"Args:", "Raises:", "Yields:", "Returns:", "Attributes:", "Keyword Args:"}))
      return drop_deeper(m, width(m));
    if (underlined && is_section_header(m)) {
      if (is_one_of(
              t, {"Raises", "Yields", "Returns", "Attributes", "Parameters", "Keyword Arguments"}))
        return numpy_section(m);
      keep(m);
      return after;
    }
    if (t.starts_with(':') && is_dropped_field(t)) return drop_deeper(m, width(m));
    keep(m);
    return after;
  }

  // Prompt lines go; the expected output after them stays, up to a blank
  // line or the next line that starts like a prompt.
  size_t doctest(size_t m) {
    size_t k = drop(m, next(m));
    while (exists(k) && is_prompt_or_continuation(trimmed(k))) k = drop(k, next(k));
    while (exists(k) && !trimmed(k).empty() && !trimmed(k).starts_with(">>>")) {
      keep(k);
      k = next(k);
    }
    return k;
  }

  size_t fence(size_t m) {
    for (size_t k = next(m); exists(k); k = next(k))
      if (trimmed(k).starts_with("```")) return drop(m, next(k));
    keep(m);
    return next(m);
  }

  // Drops line m and the blank or more deeply indented lines after it.
  size_t drop_deeper(size_t m, uint64_t w) {
    size_t k = next(m);
    while (exists(k) && (trimmed(k).empty() || width(k) > w)) k = next(k);
    return drop(m, k);
  }

  bool is_section_header(size_t m) const {
    const size_t after = next(m);
    if (trimmed(m).empty() || !exists(after)) return false;
    std::string_view under = trimmed(after);
    return !under.empty() && is_dashes(under) &&
           unicode::count_chars(under) == unicode::count_chars(trimmed(m)) &&
           width(m) == width(after);
  }

  // Drops the header, its underline and what follows, up to a line indented
  // less than the header or the next section header.
  size_t numpy_section(size_t m) {
    const uint64_t w = width(m);
    size_t k = next(next(m));
    while (exists(k)) {
      if (!trimmed(k).empty() && width(k) < w) break;
      if (is_section_header(k)) break;
      k = next(k);
    }
    return drop(m, k);
  }

  // A field-list entry such as `:param x:` or `:returns:`.
  static bool is_dropped_field(std::string_view t) {
    std::string_view rest = t.substr(1);
    size_t colon = rest.find(':');
    if (colon == std::string_view::npos) return false;
    std::string_view after = rest.substr(colon + 1);
    if (!after.empty()) {
      size_t i = 0;
      if (!unicode::is_white_space(unicode::decode(after, i))) return false;
    }
    std::vector<std::string_view> words = split_words(rest.substr(0, colon));
    if (words.empty()) return false;
    if (is_one_of(words[0], {"arg", "key", "var", "cvar", "ivar", "type", "param", "raise",
                             "except", "raises", "keyword", "argument", "exception", "parameter"}))
      return true;
    return words.size() == 1 &&
           is_one_of(words[0], {"rtype", "yield", "return", "yields", "returns", "vartype"});
  }

  void keep(size_t m) {
    out_.append(text(m));
    out_.push_back('\n');
  }

  struct Seen {
    size_t at = std::string_view::npos;
    std::string_view line;
  };

  std::string_view text_;
  std::string& out_;
  bool dropped_ = false;  // whether a line was left out
  mutable Seen seen_[2];
  mutable unsigned next_seen_ = 0;
};

}  // namespace

bool clean_for_comparison(std::string_view text, std::string& out) {
  return Cleaner(text, out).run();
}

std::string clean_for_comparison(std::string_view text) {
  std::string out;
  clean_for_comparison(text, out);
  return out;
}

}  // namespace bv
