// libFuzzer entry point: any byte stream, cut into reads of any sizes, ends
// in a finite run of results, each one of the kinds the reader promises.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

#include "lsp/transport.h"

namespace {

// The first byte chooses how many bytes each read hands out.
class FuzzSource final : public bv::lsp::ByteSource {
 public:
  FuzzSource(const uint8_t* data, size_t size, size_t chunk)
      : data_(data), size_(size), chunk_(chunk) {}
  size_t read(char* buffer, size_t size) override {
    const size_t n = std::min({size, chunk_, size_ - pos_});
    std::copy_n(data_ + pos_, n, buffer);
    pos_ += n;
    return n;
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t chunk_;
  size_t pos_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const size_t chunk = 1 + data[0] % 16;
  FuzzSource source(data + 1, size - 1, chunk);
  // Small limits, so that the fuzzer reaches them.
  bv::lsp::MessageReader reader(source, {.max_body = 512, .max_header_line = 64, .max_depth = 16});
  // Each result but the end takes at least one byte of input.
  for (size_t results = 0; results <= size; ++results) {
    const bv::lsp::ReadResult r = reader.next();
    if (r.status == bv::lsp::ReadStatus::end) return 0;
    if (r.status != bv::lsp::ReadStatus::message && r.error.empty()) __builtin_trap();
    // A message read goes out again framed, and reads back the same.
    if (r.status == bv::lsp::ReadStatus::message) {
      const std::string framed = bv::lsp::frame_message(r.message);
      FuzzSource again(reinterpret_cast<const uint8_t*>(framed.data()), framed.size(), 4096);
      bv::lsp::MessageReader back(again,
                                  {.max_body = 1 << 20, .max_header_line = 64, .max_depth = 16});
      const bv::lsp::ReadResult b = back.next();
      if (b.status != bv::lsp::ReadStatus::message || b.message != r.message) __builtin_trap();
    }
  }
  __builtin_trap();
}
