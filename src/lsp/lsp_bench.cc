// The costs of the server's foundation on large documents: reading one
// large message, applying one keystroke to a large document, and turning
// positions on a long line into offsets.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>
#include <vector>

#include "lsp/documents.h"
#include "lsp/transport.h"

namespace {

// A Python-like text of `lines` lines with some non-ASCII characters.
std::string document(size_t lines) {
  std::string text;
  for (size_t i = 0; i < lines; ++i) text += "    x = f(y)  # caf\u00E9 \U0001F600 comment\n";
  return text;
}

class BufferSource final : public bv::lsp::ByteSource {
 public:
  explicit BufferSource(const std::string& data) : data_(data) {}
  size_t read(char* buffer, size_t size) override {
    const size_t n = std::min(size, data_.size() - pos_);
    std::copy_n(data_.data() + pos_, n, buffer);
    pos_ += n;
    return n;
  }

 private:
  const std::string& data_;
  size_t pos_ = 0;
};

void BM_ReadDidOpen(benchmark::State& state) {
  const std::string text = document(static_cast<size_t>(state.range(0)));
  const std::string framed = bv::lsp::frame_message(
      {{"jsonrpc", "2.0"},
       {"method", "textDocument/didOpen"},
       {"params", {{"textDocument", {{"uri", "file:///a.py"}, {"version", 1}, {"text", text}}}}}});
  for (auto _ : state) {
    BufferSource source(framed);
    bv::lsp::MessageReader reader(source);
    benchmark::DoNotOptimize(reader.next());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * framed.size()));
}
BENCHMARK(BM_ReadDidOpen)->Arg(1000)->Arg(100000);

void BM_Keystroke(benchmark::State& state) {
  bv::lsp::DocumentStore store;
  const auto lines = static_cast<uint32_t>(state.range(0));
  store.open("u", document(lines), 1);
  int64_t version = 1;
  for (auto _ : state) {
    // Types a character in the middle, then deletes it again.
    const bv::lsp::Position at{lines / 2, 10};
    const bv::lsp::ContentChange insert{bv::lsp::Range{at, at}, "z"};
    const bv::lsp::ContentChange remove{bv::lsp::Range{at, {at.line, at.character + 1}}, ""};
    benchmark::DoNotOptimize(
        store.change("u", ++version, {&insert, 1}, bv::lsp::PositionEncoding::utf16));
    benchmark::DoNotOptimize(
        store.change("u", ++version, {&remove, 1}, bv::lsp::PositionEncoding::utf16));
  }
  state.SetBytesProcessed(
      static_cast<int64_t>(state.iterations() * 2 * store.find("u")->text.size()));
}
BENCHMARK(BM_Keystroke)->Arg(1000)->Arg(100000);

void BM_PositionsOnALongLine(benchmark::State& state) {
  std::string text(static_cast<size_t>(state.range(0)), 'a');
  text += "\u00E9\n";
  const bv::lsp::LineIndex index(text);
  for (auto _ : state) {
    benchmark::DoNotOptimize(index.offset(text, {0, 1u << 30}, bv::lsp::PositionEncoding::utf16));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_PositionsOnALongLine)->Arg(1 << 20);

}  // namespace

BENCHMARK_MAIN();
