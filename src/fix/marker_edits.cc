#include "fix/marker_edits.h"

#include <algorithm>
#include <map>
#include <utility>

#include <fmt/format.h>

#include "extract/comment_blocks.h"
#include "extract/line_index.h"
#include "extract/markers.h"
#include "extract/prose.h"
#include "python/tokenizer.h"

namespace bv {
namespace {

using CodeBits = unsigned;

CodeBits bit(RuleCode code) { return 1u << unsigned(code); }

std::vector<RuleCode> codes_of(CodeBits bits) {
  std::vector<RuleCode> out;
  for (RuleCode c : kAllRules)
    if (bits & bit(c)) out.push_back(c);
  return out;
}

std::string joined(const std::vector<RuleCode>& codes) {
  std::string out;
  for (RuleCode c : codes) {
    if (!out.empty()) out += ',';
    out += rule_code_text(c);
  }
  return out;
}

// A text's tokens and where its comments start, for telling what an offset
// lies in.
struct Tokens {
  std::vector<python::Token> tokens;  // all but comments, in order
  std::vector<uint32_t> comments;     // comment starts, ascending

  bool read(std::string_view text) {
    python::CommentList list;
    if (!python::tokenize(text, tokens, list)) return false;
    comments.assign(list.begin(), list.end());
    return true;
  }
  // Whether `offset` lies inside a token: after its first byte, before its end.
  bool inside_token(uint32_t offset) const {
    auto after = std::upper_bound(tokens.begin(), tokens.end(), offset,
                                  [](uint32_t o, const python::Token& t) { return o < t.start; });
    // Zero-width tokens (indentation) contain nothing; a string that spans
    // lines is the only token a line can begin inside.
    while (after != tokens.begin()) {
      --after;
      if (after->end > offset && after->start < offset) return true;
      if (after->end > after->start) return false;
    }
    return false;
  }
  // Whether `offset` lies in the comment that starts at or before it and
  // runs to `line_end`, the end of its line.
  bool in_comment(uint32_t offset, uint32_t line_start) const {
    auto it = std::upper_bound(comments.begin(), comments.end(), offset);
    return it != comments.begin() && *std::prev(it) >= line_start;
  }
  bool comment_starts_at(uint32_t offset) const {
    return std::binary_search(comments.begin(), comments.end(), offset);
  }
};

// The bytes of line `k` after its content: `\n`, `\r\n`, `\r` or nothing.
std::string_view line_break(std::string_view text, const LineIndex& index, const SourceLines& lines,
                            uint32_t k) {
  const uint32_t start = index.line_start(k);
  const uint32_t end = k < index.line_count() ? index.line_start(k + 1) : uint32_t(text.size());
  const uint32_t content = start + uint32_t(lines.line(k).size());
  return text.substr(content, end - content);
}

// Why a new line cannot be inserted before line `k`, or nothing.
const char* insert_refusal(std::string_view text, const LineIndex& index, const SourceLines& lines,
                           const Tokens& tokens, uint32_t k, uint32_t offset) {
  if (k >= 2) {
    std::string_view above = lines.line(k - 1);
    if (above.ends_with('\\')) {
      const uint32_t above_start = index.line_start(k - 1);
      const uint32_t backslash = above_start + uint32_t(above.size()) - 1;
      if (!tokens.in_comment(backslash, above_start) && !tokens.inside_token(backslash))
        return kAfterContinuation;
    }
  }
  if (tokens.inside_token(offset)) return kInsideString;
  // Lines k to 2 move down one: a shebang must stay on line 1 and an
  // encoding declaration on line 1 or 2.
  if (k == 1 && text.substr(contents_start(text)).starts_with("#!")) return kMovesShebang;
  for (uint32_t line = k; line <= 2 && line <= index.line_count(); ++line) {
    const uint32_t start = index.line_start(line);
    const uint32_t end = start + uint32_t(lines.line(line).size());
    auto it = std::lower_bound(tokens.comments.begin(), tokens.comments.end(), start);
    for (; it != tokens.comments.end() && *it < end; ++it)
      if (is_encoding_declaration(text.substr(*it, end - *it))) return kMovesEncoding;
  }
  return nullptr;
}

}  // namespace

std::vector<Placement> place_markers(std::string_view text, std::span<const MarkTarget> targets) {
  std::map<uint32_t, CodeBits> wanted;
  for (const MarkTarget& t : targets)
    for (RuleCode c : t.codes) wanted[t.first_line] |= bit(c);

  std::vector<Placement> out;
  LineIndex index(text);
  SourceLines lines(text, index);
  Tokens tokens;
  const bool tokenized = tokens.read(text);
  for (const auto& [line, bits] : wanted) {
    Placement& p = out.emplace_back();
    p.target = {line, codes_of(bits)};
    if (!tokenized || line == 0 || line > index.line_count()) {
      p.unplaceable = kNotRead;
      continue;
    }
    // A marker above already: the codes it lacks join its code list.
    if (line >= 2) {
      const std::string_view above = lines.line(line - 1);
      if (std::optional<std::string_view> list = marker_code_list(above)) {
        const std::optional<OptOutMarker> marker = parse_marker(above);
        const uint32_t above_start = index.line_start(line - 1);
        const uint32_t hash = uint32_t(above.find('#'));
        if (!tokens.comment_starts_at(above_start + hash)) {
          p.unplaceable = kNotRead;
          continue;
        }
        CodeBits missing = 0;
        for (RuleCode c : p.target.codes)
          if (!marker->names(c)) missing |= bit(c);
        if (missing == 0) continue;
        LineEdit e;
        e.kind = LineEdit::Kind::replace;
        e.line = line - 1;
        e.offset = above_start;
        e.length = uint32_t(above.size());
        e.added = codes_of(missing);
        const size_t list_end = size_t(list->data() + list->size() - above.data());
        e.text = std::string(above.substr(0, list_end));
        if (!list->ends_with(',')) e.text += ',';
        e.text += joined(e.added);
        e.text += above.substr(list_end);
        p.edit = std::move(e);
        continue;
      }
    }
    const uint32_t offset = index.line_start(line) + (line == 1 ? contents_start(text) : 0);
    if (const char* refusal = insert_refusal(text, index, lines, tokens, line, offset)) {
      p.unplaceable = refusal;
      continue;
    }
    std::string_view content = text.substr(offset);
    const size_t indent = std::min(content.find_first_not_of(" \t\f"), content.size());
    std::string_view brk = line_break(text, index, lines, line);
    if (brk.empty() && line >= 2) brk = line_break(text, index, lines, line - 1);
    if (brk.empty()) brk = "\n";
    LineEdit e;
    e.kind = LineEdit::Kind::insert;
    e.line = line;
    e.offset = offset;
    e.added = p.target.codes;
    e.text = fmt::format("{}# !{}{}", content.substr(0, indent), joined(e.added), brk);
    p.edit = std::move(e);
  }
  return out;
}

std::string apply_edits(std::string_view text, std::span<const LineEdit> edits) {
  std::vector<const LineEdit*> order;
  size_t grows = 0;
  for (const LineEdit& e : edits) {
    order.push_back(&e);
    grows += e.text.size();
  }
  std::sort(order.begin(), order.end(),
            [](const LineEdit* a, const LineEdit* b) { return a->offset < b->offset; });
  std::string out;
  out.reserve(text.size() + grows);
  size_t at = 0;
  for (const LineEdit* e : order) {
    out += text.substr(at, e->offset - at);
    out += e->text;
    at = e->offset + e->length;
  }
  out += text.substr(at);
  return out;
}

std::optional<std::string> verify_edits(std::string_view before, std::string_view after,
                                        std::span<const LineEdit> edits,
                                        std::span<const MarkTarget> targets) {
  auto old_blocks = extract_text(before, "");
  if (!old_blocks) return fmt::format("the text could not be measured: {}", old_blocks.error());
  auto new_blocks = extract_text(after, "");
  if (!new_blocks)
    return fmt::format("the marked text would not parse: {}; {}", new_blocks.error(), kNotRead);

  // What a program means is its tokens; comments are not among them.
  Tokens a, b;
  if (!a.read(before) || !b.read(after)) return std::string(kNotRead);
  if (a.tokens.size() != b.tokens.size())
    return fmt::format("the marked text would not mean the same; {}", kNotRead);
  for (size_t i = 0; i < a.tokens.size(); ++i) {
    const python::Token &x = a.tokens[i], &y = b.tokens[i];
    if (x.kind != y.kind || x.flags != y.flags ||
        before.substr(x.start, x.end - x.start) != after.substr(y.start, y.end - y.start))
      return fmt::format("the marked text would not mean the same; {}", kNotRead);
  }

  std::vector<uint32_t> inserted;  // lines a line was inserted before, ascending
  for (const LineEdit& e : edits)
    if (e.kind == LineEdit::Kind::insert) inserted.push_back(e.line);
  std::sort(inserted.begin(), inserted.end());
  const auto moved = [&](uint32_t line) {
    return line +
           uint32_t(std::upper_bound(inserted.begin(), inserted.end(), line) - inserted.begin());
  };
  std::map<uint32_t, std::vector<RuleCode>> wanted;
  for (const MarkTarget& t : targets)
    for (RuleCode c : t.codes) wanted[t.first_line].push_back(c);

  const ProseBlocks &x = old_blocks->blocks, &y = new_blocks->blocks;
  if (x.size() != y.size())
    return fmt::format("the marked text would have other blocks; {}", kNotRead);
  for (size_t i = 0; i < x.size(); ++i) {
    const ProseBlock &o = x[i], &n = y[i];
    if (o.kind != n.kind || o.word_count() != n.word_count() ||
        o.comparison_words != n.comparison_words || n.first_line != moved(o.first_line) ||
        n.last_line != moved(o.last_line))
      return fmt::format("the marked text would have other blocks; {}", kNotRead);
    auto target = wanted.find(o.first_line);
    if (target == wanted.end()) {
      const bool same = n.marker.all() == o.marker.all() &&
                        std::ranges::equal(n.marker.codes(), o.marker.codes()) &&
                        std::ranges::equal(n.marker.unrecognised(), o.marker.unrecognised());
      if (!same) return fmt::format("another block's marker would change; {}", kNotRead);
      continue;
    }
    for (RuleCode c : target->second)
      if (!n.marker.names(c)) return std::string(kNotRead);
  }
  return std::nullopt;
}

MarkedText mark_text(std::string_view text, std::span<const MarkTarget> targets) {
  MarkedText out;
  out.placements = place_markers(text, targets);
  const bool placeable =
      std::ranges::all_of(out.placements, [](const Placement& p) { return p.unplaceable.empty(); });
  const auto leave = [&](const std::string& reason) {
    for (Placement& p : out.placements) {
      if (p.unplaceable.empty() && p.edit) p.unplaceable = reason;
      p.edit.reset();
    }
    out.ok = false;
  };
  if (!placeable) {
    leave(kOtherPlace);
    return out;
  }
  for (const Placement& p : out.placements)
    if (p.edit) out.edits.push_back(*p.edit);
  out.text = apply_edits(text, out.edits);
  if (out.edits.empty()) {
    out.ok = true;
    return out;
  }
  if (std::optional<std::string> reason = verify_edits(text, out.text, out.edits, targets)) {
    out.text.clear();
    out.edits.clear();
    leave(*reason);
    return out;
  }
  out.ok = true;
  return out;
}

}  // namespace bv
