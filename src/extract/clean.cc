#include "extract/clean.h"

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

// One line of the text without its break, and its trimmed form, as offsets
// into the text: a text of many short lines keeps this for every line.
struct Line {
  uint32_t start, end;
  uint32_t trimmed_start, trimmed_end;
};

class Cleaner {
 public:
  // `lines` is storage reused from call to call.
  Cleaner(std::string_view text, std::vector<Line>& lines, std::string& out)
      : text_(text), lines_(lines), out_(out) {
    out_.clear();
    lines_.clear();
    size_t start = 0;
    while (start < text.size()) {
      size_t nl = text.find('\n', start);
      if (nl == std::string_view::npos) nl = text.size();
      size_t end = nl > start && text[nl - 1] == '\r' ? nl - 1 : nl;
      std::string_view line = text.substr(start, end - start);
      std::string_view t = trim(line);
      const auto trimmed_start = static_cast<uint32_t>(t.data() - text.data());
      lines_.push_back({static_cast<uint32_t>(start), static_cast<uint32_t>(end), trimmed_start,
                        trimmed_start + static_cast<uint32_t>(t.size())});
      start = nl + 1;
    }
    out_.reserve(text.size() + 1);
  }

  // Returns whether every line was kept.
  bool run() {
    size_t m = 0;
    while (m < lines_.size()) m = step(m);
    return kept_ == lines_.size();
  }

 private:
  std::string_view text(size_t m) const {
    return text_.substr(lines_[m].start, lines_[m].end - lines_[m].start);
  }
  std::string_view trimmed(size_t m) const {
    return text_.substr(lines_[m].trimmed_start, lines_[m].trimmed_end - lines_[m].trimmed_start);
  }
  uint64_t width(size_t m) const { return indentation_width(text(m)); }

  // Handles line m and what it governs; returns the next line to look at.
  size_t step(size_t m) {
    std::string_view t = trimmed(m);
    // Every rule needs one of a few first characters, a trailing colon or an
    // underline on the next line: most lines are kept after a glance.
    const bool underlined = m + 1 < lines_.size() && trimmed(m + 1).starts_with('-');
    if (t.empty() || (t[0] != '>' && t[0] != '`' && t[0] != ':' && t.back() != ':' &&
                      !underlined)) {
      keep(m);
      return m + 1;
    }
    if (starts_word(t, ">>>")) return doctest(m);
    if (t.starts_with("```")) return fence(m);
    if (is_one_of(t, {"Args:", "Raises:", "Yields:", "Returns:", "Attributes:",
                      "Keyword Args:"}))
      return drop_deeper(m, width(m));
    if (underlined && is_section_header(m)) {
      if (is_one_of(t, {"Raises", "Yields", "Returns", "Attributes", "Parameters",
                        "Keyword Arguments"}))
        return numpy_section(m);
      keep(m);
      return m + 1;
    }
    if (t.starts_with(':') && is_dropped_field(t)) return drop_deeper(m, width(m));
    keep(m);
    return m + 1;
  }

  // Prompt lines go; the expected output after them stays, up to a blank
  // line or the next line that starts like a prompt.
  size_t doctest(size_t m) {
    size_t k = m + 1;
    while (k < lines_.size() && is_prompt_or_continuation(trimmed(k))) ++k;
    while (k < lines_.size() && !trimmed(k).empty() && !trimmed(k).starts_with(">>>")) keep(k++);
    return k;
  }

  size_t fence(size_t m) {
    for (size_t k = m + 1; k < lines_.size(); ++k)
      if (trimmed(k).starts_with("```")) return k + 1;
    keep(m);
    return m + 1;
  }

  // Drops line m and the blank or more deeply indented lines after it.
  size_t drop_deeper(size_t m, uint64_t w) {
    size_t k = m + 1;
    while (k < lines_.size() && (trimmed(k).empty() || width(k) > w)) ++k;
    return k;
  }

  bool is_section_header(size_t m) const {
    if (trimmed(m).empty() || m + 1 >= lines_.size()) return false;
    std::string_view under = trimmed(m + 1);
    return !under.empty() && is_dashes(under) &&
           unicode::count_chars(under) == unicode::count_chars(trimmed(m)) &&
           width(m) == width(m + 1);
  }

  // Drops the header, its underline and what follows, up to a line indented
  // less than the header or the next section header.
  size_t numpy_section(size_t m) {
    const uint64_t w = width(m);
    size_t k = m + 2;
    while (k < lines_.size()) {
      if (!trimmed(k).empty() && width(k) < w) break;
      if (is_section_header(k)) break;
      ++k;
    }
    return k;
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
                             "except", "raises", "keyword", "argument", "exception",
                             "parameter"}))
      return true;
    return words.size() == 1 &&
           is_one_of(words[0], {"rtype", "yield", "return", "yields", "returns", "vartype"});
  }

  void keep(size_t m) {
    out_.append(text(m));
    out_.push_back('\n');
    ++kept_;
  }

  std::string_view text_;
  std::vector<Line>& lines_;
  std::string& out_;
  size_t kept_ = 0;
};

}  // namespace

bool clean_for_comparison(std::string_view text, std::string& out) {
  thread_local std::vector<Line> reused;
  std::vector<Line> own;
  return Cleaner(text, text.size() <= kReusedScratchText ? reused : own, out).run();
}

std::string clean_for_comparison(std::string_view text) {
  std::string out;
  clean_for_comparison(text, out);
  return out;
}

}  // namespace bv
