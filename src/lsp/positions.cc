#include "lsp/positions.h"

#include <algorithm>

#include "common/utf8.h"

namespace bv::lsp {

std::string_view encoding_name(PositionEncoding encoding) {
  switch (encoding) {
    case PositionEncoding::utf8: return "utf-8";
    case PositionEncoding::utf16: return "utf-16";
    case PositionEncoding::utf32: return "utf-32";
  }
  return "utf-16";
}

std::optional<PositionEncoding> encoding_from_name(std::string_view name) {
  if (name == "utf-8") return PositionEncoding::utf8;
  if (name == "utf-16") return PositionEncoding::utf16;
  if (name == "utf-32") return PositionEncoding::utf32;
  return std::nullopt;
}

namespace {

// The character at text[i]: its length in bytes and in code units.
struct Step {
  size_t bytes;
  size_t units;
};

Step step(std::string_view text, size_t i, PositionEncoding encoding) {
  const auto b = static_cast<unsigned char>(text[i]);
  if (b < 0x80) return {1, 1};
  const utf8::Sequence q = utf8::decode(text, i);
  switch (encoding) {
    case PositionEncoding::utf8: return {q.length, q.length};
    case PositionEncoding::utf16: return {q.length, q.valid && q.code_point >= 0x10000 ? 2u : 1u};
    case PositionEncoding::utf32: return {q.length, 1};
  }
  return {q.length, 1};
}

}  // namespace

LineIndex::LineIndex(std::string_view text) {
  starts_.push_back(0);
  const size_t n = text.size();
  for (size_t i = 0; i < n; ++i) {
    const char c = text[i];
    if (c == '\n') {
      starts_.push_back(i + 1);
    } else if (c == '\r') {
      if (i + 1 < n && text[i + 1] == '\n') ++i;
      starts_.push_back(i + 1);
    }
  }
}

size_t LineIndex::line_end(std::string_view text, size_t line) const {
  if (line + 1 >= starts_.size()) return text.size();
  size_t end = starts_[line + 1];
  // The next line starts just past the break: "\n", "\r" or "\r\n".
  if (end > 0 && text[end - 1] == '\n') --end;
  if (end > starts_[line] && text[end - 1] == '\r') --end;
  return end;
}

size_t LineIndex::line_of(size_t offset) const {
  const auto it = std::upper_bound(starts_.begin(), starts_.end(), offset);
  return static_cast<size_t>(it - starts_.begin()) - 1;
}

size_t LineIndex::offset(std::string_view text, Position position,
                         PositionEncoding encoding) const {
  if (position.line >= starts_.size()) return text.size();
  size_t i = starts_[position.line];
  const size_t end = line_end(text, position.line);
  size_t units = 0;
  while (i < end) {
    if (units == position.character) return i;
    const Step s = step(text, i, encoding);
    // A column inside this character means its start.
    if (units + s.units > position.character) return i;
    units += s.units;
    i += s.bytes;
  }
  return end;
}

Position LineIndex::position(std::string_view text, size_t offset,
                             PositionEncoding encoding) const {
  offset = std::min(offset, text.size());
  const size_t line = line_of(offset);
  const size_t target = std::min(offset, line_end(text, line));
  size_t i = starts_[line];
  size_t units = 0;
  while (i < target) {
    const Step s = step(text, i, encoding);
    // An offset inside this character means its start.
    if (i + s.bytes > target) break;
    units += s.units;
    i += s.bytes;
  }
  return {static_cast<uint32_t>(line), static_cast<uint32_t>(std::min<size_t>(units, UINT32_MAX))};
}

size_t code_units(std::string_view text, PositionEncoding encoding) {
  if (encoding == PositionEncoding::utf8) return text.size();
  size_t units = 0;
  for (size_t i = 0; i < text.size();) {
    const Step s = step(text, i, encoding);
    units += s.units;
    i += s.bytes;
  }
  return units;
}

}  // namespace bv::lsp
