/*
 * Finds the opt-out markers on the line above each prose block and the lines that look like failed
 * attempts at one. after_bang removes byte order marks and leading White_Space, and requires `#`,
 * White_Space and `!`. parse_marker then takes the first word of what follows as a comma-separated
 * list. It checks the list's first non-empty piece and sorts every piece into known codes,
 * unrecognised pieces and the `BVR*` flag. is_near_marker applies looser tests to lines that are
 * not markers, and attach_markers joins both through SourceLines, which gives 1-based lines
 * without their break.
 */
#include "extract/markers.h"

#include <fmt/format.h>

#include "common/simd.h"
#include "extract/text.h"
#include "extract/words.h"
#include "unicode/chars.h"

namespace bv {
namespace {

// Every leading UTF-8 byte order mark is removed, not just the first, so a line that starts with
// two marks still parses.
std::string_view skip_byte_order_marks(std::string_view s) {
  while (s.starts_with("\xEF\xBB\xBF")) s.remove_prefix(3);
  return s;
}

bool starts_with_white_space(std::string_view s) {
  if (s.empty()) return false;
  const unsigned char first = static_cast<unsigned char>(s[0]);
  // ASCII bytes are tested directly; only a byte of 0x80 or more makes it decode one character, so
  // U+3000 after `#` counts as White_Space.
  if (first < 0x80) return unicode::is_ascii_white_space(first);
  size_t i = 0;
  return unicode::is_white_space(unicode::decode(s, i));
}

// The first White_Space-delimited word of `s`.
std::string_view first_word(std::string_view s) {
  size_t pos = 0;
  return next_word(s, pos);
}

// Empty pieces are skipped: for ",,BVR002" two empty pieces are dropped and "BVR002" is returned,
// and a list of only commas gives an empty view.
std::string_view first_piece(std::string_view list) {
  while (!list.empty()) {
    size_t comma = list.find(',');
    std::string_view piece = list.substr(0, comma);
    if (!piece.empty()) return piece;
    if (comma == std::string_view::npos) break;
    list.remove_prefix(comma + 1);
  }
  return {};
}

// The position of the first `b` or `B` in `s` from `from` on, or its size.
size_t next_b(std::string_view s, size_t from) {
  size_t i = from;
#if BV_SSE2
  // Sixteen bytes at a time: OR-ing 0x20 turns 'B' (0x42) into 'b' (0x62), the compare marks each
  // matching byte, and the trailing zero count of the mask gives the first one's offset.
  for (; i + 16 <= s.size(); i += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s.data() + i));
    const unsigned hit = unsigned(_mm_movemask_epi8(
        _mm_cmpeq_epi8(_mm_or_si128(v, _mm_set1_epi8(0x20)), _mm_set1_epi8('b'))));
    if (hit != 0) return i + size_t(__builtin_ctz(hit));
  }
#endif
  while (i < s.size() && (s[i] | 0x20) != 'b') ++i;
  return i;
}

bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

// `bvr` in any ASCII case followed by one or more digits and nothing else.
bool is_code_shaped(std::string_view piece) {
  // The shortest code shape is four bytes, as in "bvr0"; "BVR" alone fails here and "BVR01x" fails
  // on its last byte.
  if (piece.size() < 4) return false;
  for (size_t i = 0; i < 3; ++i)
    if (unicode::ascii_lower(piece[i]) != "bvr"[i]) return false;
  for (char c : piece.substr(3))
    if (!is_ascii_digit(c)) return false;
  return true;
}

// The text after `#` and White_Space and `!` when the line has that shape.
std::optional<std::string_view> after_bang(std::string_view line) {
  line = trim_start(skip_byte_order_marks(line));
  if (line.size() < 2 || line[0] != '#') return std::nullopt;
  std::string_view rest = line.substr(1);
  // White_Space must follow `#` directly, so `#!BVR001` is not a marker; is_near_marker reports it
  // instead.
  if (!starts_with_white_space(rest)) return std::nullopt;
  rest = trim_start(rest);
  if (!rest.starts_with('!')) return std::nullopt;
  return rest.substr(1);
}

}  // namespace

std::optional<OptOutMarker> parse_marker(std::string_view line) {
  std::optional<std::string_view> tail = after_bang(line);
  if (!tail) return std::nullopt;
  // The list ends at the first White_Space, so `# !BVR001, BVR002` names only BVR001 and the rest
  // is free text.
  std::string_view list = first_word(*tail);
  if (list.empty()) return std::nullopt;
  std::string_view first = first_piece(list);
  // Only the first non-empty piece is gated: it must be exactly `BVR*` or shaped like a code, so
  // `bvr*` and `HTTP2` lines are not markers, while later pieces may be anything.
  if (first != "BVR*" && !is_code_shaped(first)) return std::nullopt;

  std::vector<RuleCode> codes;
  std::vector<std::string> unrecognised;
  bool all = false;
  // Pieces are matched exactly and case-sensitively: `bvr001` passes the gate but lands in
  // unrecognised, duplicates are kept twice, and empty pieces are dropped.
  while (true) {
    size_t comma = list.find(',');
    std::string_view piece = list.substr(0, comma);
    if (piece == "BVR*")
      all = true;
    else if (piece == "BVR001")
      codes.push_back(RuleCode::BVR001);
    else if (piece == "BVR002")
      codes.push_back(RuleCode::BVR002);
    else if (piece == "BVR003")
      codes.push_back(RuleCode::BVR003);
    else if (!piece.empty())
      unrecognised.emplace_back(piece);
    if (comma == std::string_view::npos) break;
    list.remove_prefix(comma + 1);
  }
  // The gated first piece is non-empty and always lands somewhere, so the marker returned here is
  // never empty.
  return OptOutMarker(std::move(codes), std::move(unrecognised), all);
}

std::optional<std::string_view> marker_code_list(std::string_view line) {
  std::optional<std::string_view> tail = after_bang(line);
  // The returned view lies inside `line`, because after_bang and first_word only narrow views of
  // it.
  if (!tail || !parse_marker(line)) return std::nullopt;
  return first_word(*tail);
}

bool is_near_marker(std::string_view line) {
  line = trim_start(skip_byte_order_marks(line));
  if (line.empty() || line[0] != '#') return false;
  std::string_view rest = line.substr(1);

  // `# !` followed by something that starts like a code.
  if (starts_with_white_space(rest)) {
    std::string_view after = trim_start(rest);
    if (after.starts_with('!')) {
      // The first piece needs at least `b` and `v` in any case: "# !bv" counts, while "# !b" does
      // not.
      std::string_view piece = first_piece(first_word(after.substr(1)));
      if (piece.size() >= 2 && unicode::ascii_lower(piece[0]) == 'b' &&
          unicode::ascii_lower(piece[1]) == 'v')
        return true;
    }
  }

  // A code anywhere: `bvr` in any case followed by `*` or a digit. Only a
  // `b` or `B` can start one, which is all most lines need checking for.
  for (size_t i = 0; i + 3 < rest.size(); ++i) {
    // next_b jumps straight to the next candidate, and the loop's increment then steps past a `b`
    // that did not start a code.
    i = next_b(rest, i);
    // A code needs three more bytes after its `b`; this also catches next_b returning the size
    // when no `b` is left.
    if (i + 3 >= rest.size()) break;
    if (unicode::ascii_lower(rest[i + 1]) == 'v' && unicode::ascii_lower(rest[i + 2]) == 'r' &&
        (rest[i + 3] == '*' || is_ascii_digit(rest[i + 3])))
      return true;
  }

  // Another tool's suppression syntax: `brevander: noqa`.
  std::string_view s = trim_start(rest);
  // "brevander" is matched case-sensitively and only `noqa` is case-folded, so "NoQa-ish" counts
  // but "Brevander: noqa" does not.
  if (!s.starts_with("brevander")) return false;
  s = trim_start(s.substr(9));
  if (!s.starts_with(':')) return false;
  s = trim_start(s.substr(1));
  if (s.size() < 4) return false;
  for (size_t i = 0; i < 4; ++i)
    if (unicode::ascii_lower(s[i]) != "noqa"[i]) return false;
  return true;
}

// Line k ends where line k+1 starts, and the last line ends at the end of the text. One trailing
// `\n` and then one `\r` are removed, which handles `\r\n` and a lone `\r`.
std::string_view SourceLines::line(uint32_t k) const {
  uint32_t start = index_.line_start(k);
  uint32_t end = k < count() ? index_.line_start(k + 1) : uint32_t(text_.size());
  std::string_view s = text_.substr(start, end - start);
  if (s.ends_with('\n')) s.remove_suffix(1);
  if (s.ends_with('\r')) s.remove_suffix(1);
  return s;
}

std::vector<std::string> attach_markers(std::span<ProseBlock> blocks, const SourceLines& lines,
                                        std::string_view path) {
  std::vector<std::string> warnings;
  const uint32_t last = lines.count();
  for (ProseBlock& block : blocks) {
    uint32_t above = block.first_line - 1;
    bool marker_above = false;
    if (above >= 1 && above <= last) {
      if (std::optional<OptOutMarker> m = parse_marker(lines.line(above))) {
        block.marker = std::move(*m);
        marker_above = true;
      }
    }
    // The parse of the line above is reused. A line that is above one block and first in another
    // is checked twice and can be warned about twice.
    for (uint32_t k : {above, block.first_line}) {
      if (k == 0 || k > last) continue;
      std::string_view line = lines.line(k);
      const bool marker = k == above ? marker_above : parse_marker(line).has_value();
      if (marker || !is_near_marker(line)) continue;
      warnings.push_back(fmt::format(
          "warning: {}:{}: this is not an opt-out marker and silences nothing; the form is "
          "`# !BVR001` \u2014 `# !BVR001,BVR002` for several, `# !BVR*` for all",
          path, k));
    }
  }
  return warnings;
}

}  // namespace bv
