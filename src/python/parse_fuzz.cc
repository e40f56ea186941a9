// libFuzzer entry point: any byte string must end in a verdict.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "python/parse.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bv::python::Module module;
  bv::python::SyntaxError error;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  if (bv::python::parse_module(text, module, error)) {
    // Every suite and comment must lie inside the module's storage and text.
    for (const auto& c : module.comments) {
      if (c.start > c.end || c.end > size) __builtin_trap();
    }
    for (const auto& st : module.statements) {
      if (st.suites_first + st.suites_count > module.suites.size()) __builtin_trap();
      if (st.plain_string && (st.string_range.start >= st.string_range.end ||
                              st.string_range.end > size))
        __builtin_trap();
    }
    for (const auto& s : module.suites) {
      if (s.first + s.count > module.suite_items.size()) __builtin_trap();
    }
  } else if (error.range.start > error.range.end) {
    __builtin_trap();
  }
  return 0;
}
