#include "lsp/documents.h"

#include <algorithm>
#include <utility>

namespace bv::lsp {

std::string_view document_error_text(DocumentError error) {
  switch (error) {
    case DocumentError::unknown_document: return "the document is not open";
    case DocumentError::inverted_range: return "the range starts after its end";
  }
  return "unknown error";
}

std::expected<void, DocumentError> apply_change(std::string& text, LineIndex& lines,
                                                const ContentChange& change,
                                                PositionEncoding encoding) {
  if (!change.range) {
    text = change.text;
    lines = LineIndex(text);
    return {};
  }
  if (change.range->end < change.range->start) {
    return std::unexpected(DocumentError::inverted_range);
  }
  const size_t start = lines.offset(text, change.range->start, encoding);
  // Clamping and rounding down to a character start keep the order of
  // positions, so the end's offset is never below the start's; two
  // positions inside one character both become its start.
  const size_t end = std::max(start, lines.offset(text, change.range->end, encoding));
  text.replace(start, end - start, change.text);
  lines = LineIndex(text);
  return {};
}

void DocumentStore::open(std::string uri, std::string text, int64_t version) {
  Document document{std::move(text), version, {}};
  document.lines = LineIndex(document.text);
  documents_.insert_or_assign(std::move(uri), std::move(document));
}

std::expected<void, DocumentError> DocumentStore::change(std::string_view uri, int64_t version,
                                                         std::span<const ContentChange> changes,
                                                         PositionEncoding encoding) {
  const auto it = documents_.find(uri);
  if (it == documents_.end()) return std::unexpected(DocumentError::unknown_document);
  Document& document = it->second;
  // A single change, the usual case, is checked before it is applied in
  // place; several are applied to a copy so that a bad one leaves nothing
  // half done.
  if (changes.size() == 1) {
    auto applied = apply_change(document.text, document.lines, changes[0], encoding);
    if (!applied) return applied;
  } else {
    std::string text = document.text;
    LineIndex lines = document.lines;
    for (const ContentChange& change : changes) {
      auto applied = apply_change(text, lines, change, encoding);
      if (!applied) return applied;
    }
    document.text = std::move(text);
    document.lines = std::move(lines);
  }
  document.version = version;
  return {};
}

std::expected<void, DocumentError> DocumentStore::close(std::string_view uri) {
  const auto it = documents_.find(uri);
  if (it == documents_.end()) return std::unexpected(DocumentError::unknown_document);
  documents_.erase(it);
  return {};
}

const Document* DocumentStore::find(std::string_view uri) const {
  const auto it = documents_.find(uri);
  return it == documents_.end() ? nullptr : &it->second;
}

}  // namespace bv::lsp
