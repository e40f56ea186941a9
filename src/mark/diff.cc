#include "mark/diff.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include <fmt/format.h>

namespace bv {
namespace {

constexpr size_t kContext = 3;

// The starts of a text's lines split at line feeds; a text that ends in one
// has no empty line after it.
std::vector<size_t> line_starts(std::string_view text) {
  std::vector<size_t> starts;
  if (text.empty()) return starts;
  starts.push_back(0);
  for (size_t i = text.find('\n'); i != std::string_view::npos; i = text.find('\n', i + 1))
    if (i + 1 < text.size()) starts.push_back(i + 1);
  return starts;
}

// Splits `text` into lines, each with its line feed (the last may lack one).
std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> out;
  while (!text.empty()) {
    const size_t nl = text.find('\n');
    const size_t n = nl == std::string_view::npos ? text.size() : nl + 1;
    out.push_back(text.substr(0, n));
    text.remove_prefix(n);
  }
  return out;
}

// One change: old lines [begin, end) become `lines`.
struct Change {
  size_t begin = 0, end = 0;
  std::vector<const LineEdit*> edits;
  std::string replacement;
};

void put_line(std::string& out, char tag, std::string_view line) {
  out += tag;
  out += line;
  if (!line.ends_with('\n')) out += "\n\\ No newline at end of file\n";
}

}  // namespace

std::string unified_diff(std::string_view path, std::string_view before,
                         std::span<const LineEdit> edits) {
  if (edits.empty()) return {};
  const std::vector<size_t> starts = line_starts(before);
  const size_t count = starts.size();
  const auto line_of = [&](size_t offset) {
    return size_t(std::upper_bound(starts.begin(), starts.end(), offset) - starts.begin()) - 1;
  };
  const auto start_of = [&](size_t line) { return line < count ? starts[line] : before.size(); };

  std::vector<const LineEdit*> order;
  for (const LineEdit& e : edits) order.push_back(&e);
  std::sort(order.begin(), order.end(),
            [](const LineEdit* a, const LineEdit* b) { return a->offset < b->offset; });

  // Each edit as old lines it touches: a whole line inserted at a line's
  // start touches none; anything else rewrites the lines it lies in.
  std::vector<Change> changes;
  for (const LineEdit* e : order) {
    Change c;
    const bool whole_line =
        e->length == 0 && e->text.ends_with('\n') &&
        (e->offset == before.size() || e->offset == start_of(line_of(e->offset)));
    if (count == 0 || e->offset >= before.size()) {
      c.begin = c.end = count;
    } else if (whole_line) {
      c.begin = c.end = line_of(e->offset);
    } else {
      c.begin = line_of(e->offset);
      c.end = line_of(std::min<size_t>(e->offset + e->length, before.size() - 1)) + 1;
    }
    c.edits.push_back(e);
    const bool joins = !changes.empty() && changes.back().end > changes.back().begin &&
                       c.begin < changes.back().end &&
                       (c.end > c.begin || c.begin > changes.back().begin);
    if (joins) {
      Change& last = changes.back();
      last.end = std::max(last.end, c.end);
      last.edits.push_back(e);
    } else {
      changes.push_back(std::move(c));
    }
  }
  for (Change& c : changes) {
    // The old lines with the change's edits applied, in order.
    size_t at = start_of(c.begin);
    for (const LineEdit* e : c.edits) {
      c.replacement += before.substr(at, e->offset - at);
      c.replacement += e->text;
      at = e->offset + e->length;
    }
    c.replacement += before.substr(at, start_of(c.end) - at);
  }

  std::string out = fmt::format("--- a/{}\n+++ b/{}\n", path, path);
  long shift = 0;  // new lines minus old lines of the changes before the hunk
  for (size_t first = 0; first < changes.size();) {
    size_t last = first;
    while (last + 1 < changes.size() && changes[last + 1].begin <= changes[last].end + 2 * kContext)
      ++last;
    const size_t old_begin = changes[first].begin > kContext ? changes[first].begin - kContext : 0;
    const size_t old_end = std::min(count, changes[last].end + kContext);
    std::string body;
    size_t old_lines = 0, new_lines = 0;
    size_t line = old_begin;
    long hunk_shift = 0;
    const auto context_to = [&](size_t to) {
      for (; line < to; ++line) {
        put_line(body, ' ', before.substr(starts[line], start_of(line + 1) - starts[line]));
        ++old_lines;
        ++new_lines;
      }
    };
    for (size_t k = first; k <= last; ++k) {
      const Change& c = changes[k];
      context_to(c.begin);
      for (; line < c.end; ++line, ++old_lines)
        put_line(body, '-', before.substr(starts[line], start_of(line + 1) - starts[line]));
      const std::vector<std::string_view> added = split_lines(c.replacement);
      for (std::string_view a : added) put_line(body, '+', a);
      new_lines += added.size();
      hunk_shift += long(added.size()) - long(c.end - c.begin);
    }
    context_to(old_end);
    const size_t new_begin = size_t(long(old_begin) + shift);
    // A side with no lines names the line before the hunk.
    out += fmt::format("@@ -{},{} +{},{} @@\n", old_lines ? old_begin + 1 : old_begin, old_lines,
                       new_lines ? new_begin + 1 : new_begin, new_lines);
    out += body;
    shift += hunk_shift;
    first = last + 1;
  }
  return out;
}

}  // namespace bv
