// The documents the editor has open, by URI: their text as the editor has
// it (not as saved on disk), their version and their line index.
//
// A change is either the whole new text or a range replaced by a text, its
// range in the positions of the negotiated encoding and read against the
// text as the previous change left it. Positions clamp as positions.h says
// and always land on character boundaries, so a well-formed text stays
// well-formed. Each applied change costs time linear in the document: one
// splice and one new line index.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>

#include "lsp/positions.h"

namespace bv::lsp {

struct Document {
  std::string text;
  int64_t version = 0;
  LineIndex lines;
};

struct ContentChange {
  // Nothing: `text` replaces the whole document.
  std::optional<Range> range;
  std::string text;
};

enum class DocumentError : uint8_t {
  // A change or close of a URI that is not open.
  unknown_document,
  // A range whose start comes after its end.
  inverted_range,
};

// A few words on the error, for the log.
std::string_view document_error_text(DocumentError error);

// Applies one change to a text and its line index (kept in step). On error
// neither is touched.
std::expected<void, DocumentError> apply_change(std::string& text, LineIndex& lines,
                                                const ContentChange& change,
                                                PositionEncoding encoding);

class DocumentStore {
 public:
  // Opening a URI that is open already replaces its document.
  void open(std::string uri, std::string text, int64_t version);
  // Applies the changes in order and sets the version. All or nothing: on
  // error the document stays as it was, version included.
  std::expected<void, DocumentError> change(std::string_view uri, int64_t version,
                                            std::span<const ContentChange> changes,
                                            PositionEncoding encoding);
  std::expected<void, DocumentError> close(std::string_view uri);
  // The open document of a URI, or null. Valid until the next change to the
  // store.
  const Document* find(std::string_view uri) const;
  size_t size() const { return documents_.size(); }
  // Calls `each(uri, document)` for every open document, in no order.
  template <class F>
  void for_each(F each) const {
    for (const auto& [uri, document] : documents_) each(std::string_view(uri), document);
  }

 private:
  struct Hash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  std::unordered_map<std::string, Document, Hash, std::equal_to<>> documents_;
};

}  // namespace bv::lsp
