// libFuzzer entry point: any byte string must end in a verdict.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "python/parse.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bv::python::Module module;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto parsed = bv::python::parse_module(text, module);
  if (parsed) {
    // Comments and docstrings are non-empty ranges of the text, each list in
    // source order.
    auto check = [&](const auto& ranges) {
      uint32_t previous_end = 0;
      for (const auto& r : ranges) {
        if (r.start < previous_end || r.start >= r.end || r.end > size) __builtin_trap();
        previous_end = r.end;
      }
    };
    check(module.comments.ranges(text));
    check(module.docstrings);
  } else if (parsed.error().range.start > parsed.error().range.end) {
    __builtin_trap();
  }
  return 0;
}
