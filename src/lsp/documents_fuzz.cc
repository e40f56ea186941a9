// libFuzzer entry point: a random sequence of changes to a document, read
// from the input, in a random encoding. Whatever the positions, the store
// answers without failing, the text stays well-formed UTF-8 (edits land on
// character boundaries), every position converts to an offset within the
// text, and the line index is the one a fresh build gives.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/utf8.h"
#include "lsp/documents.h"

namespace {

class Input {
 public:
  Input(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  bool empty() const { return pos_ >= size_; }
  uint8_t byte() { return pos_ < size_ ? data_[pos_++] : 0; }
  uint32_t small() { return byte() % 8; }
  // Mostly small numbers, sometimes huge ones, to reach the clamping.
  uint32_t coordinate() {
    const uint8_t b = byte();
    if (b == 255) return UINT32_MAX;
    return b % 24;
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
};

// Well-formed pieces to insert: characters of each length and every break.
const std::string_view kPieces[] = {"a",  "\u00E9", "\u20AC", "\U0001F600",
                                    "\n", "\r",     "\r\n",   "xy"};

std::string text_from(Input& in) {
  std::string s;
  for (uint32_t n = in.small(); n > 0; --n) s += kPieces[in.byte() % std::size(kPieces)];
  return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Input in(data, size);
  const auto encoding = static_cast<bv::lsp::PositionEncoding>(in.byte() % 3);
  bv::lsp::DocumentStore store;
  store.open("u", text_from(in), 0);
  int64_t version = 0;
  while (!in.empty()) {
    std::vector<bv::lsp::ContentChange> changes;
    for (uint32_t n = 1 + in.small() % 3; n > 0; --n) {
      bv::lsp::ContentChange change;
      if (in.byte() % 8 != 0) {
        change.range =
            bv::lsp::Range{{in.coordinate(), in.coordinate()}, {in.coordinate(), in.coordinate()}};
      }
      change.text = text_from(in);
      changes.push_back(std::move(change));
    }
    const bv::lsp::Document before = *store.find("u");
    const auto applied = store.change("u", ++version, changes, encoding);
    const bv::lsp::Document& d = *store.find("u");
    if (!applied) {
      // A refused batch changes nothing.
      if (d.text != before.text || d.version != before.version) __builtin_trap();
      continue;
    }
    if (!bv::utf8::is_valid(d.text)) __builtin_trap();
    const bv::lsp::LineIndex fresh(d.text);
    if (fresh.line_count() != d.lines.line_count()) __builtin_trap();
    for (size_t line = 0; line < fresh.line_count(); ++line) {
      if (fresh.line_start(line) != d.lines.line_start(line)) __builtin_trap();
    }
    // Every boundary's position leads back to it, and any position lands
    // on a boundary within the text.
    for (size_t i = 0; i <= d.text.size();) {
      const bool inside_crlf =
          i > 0 && i < d.text.size() && d.text[i - 1] == '\r' && d.text[i] == '\n';
      if (!inside_crlf) {
        const bv::lsp::Position p = d.lines.position(d.text, i, encoding);
        if (d.lines.offset(d.text, p, encoding) != i) __builtin_trap();
      }
      if (i == d.text.size()) break;
      i += bv::utf8::decode(d.text, i).length;
    }
    const size_t at = d.lines.offset(d.text, {in.coordinate(), in.coordinate()}, encoding);
    if (at > d.text.size()) __builtin_trap();
    if (at < d.text.size() && (static_cast<unsigned char>(d.text[at]) & 0xC0) == 0x80)
      __builtin_trap();
  }
  return 0;
}
