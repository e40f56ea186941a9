#include "extract/line_index.h"

#include <algorithm>
#include <cstring>

namespace bv {

LineIndex::LineIndex(std::string_view text) {
  starts_.push_back(0);
  const char* p = text.data();
  const char* end = p + text.size();
  while (p < end) {
    // memchr twice is faster than a byte loop on long lines.
    const char* nl = static_cast<const char*>(std::memchr(p, '\n', size_t(end - p)));
    const char* stop = nl ? nl : end;
    for (const char* cr = p; cr < stop; ++cr) {
      cr = static_cast<const char*>(std::memchr(cr, '\r', size_t(stop - cr)));
      if (!cr) break;
      if (cr + 1 != nl) starts_.push_back(static_cast<uint32_t>(cr + 1 - text.data()));
    }
    if (!nl) break;
    starts_.push_back(static_cast<uint32_t>(nl + 1 - text.data()));
    p = nl + 1;
  }
}

uint32_t LineIndex::line_of(uint32_t offset) const {
  return static_cast<uint32_t>(std::upper_bound(starts_.begin(), starts_.end(), offset) -
                               starts_.begin());
}

uint32_t contents_start(std::string_view text) {
  return text.starts_with("\xEF\xBB\xBF") ? 3 : 0;
}

}  // namespace bv
