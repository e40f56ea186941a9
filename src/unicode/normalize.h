// Unicode normalisation form NFKC (compatibility decomposition, canonical
// ordering, canonical composition), as Python's
// unicodedata.normalize("NFKC", s) gives it. Meant for short texts such as
// identifiers: the whole text is decomposed into one buffer.
#pragma once

#include <string>
#include <string_view>

namespace bv::unicode {

std::u32string nfkc(std::u32string_view text);

}  // namespace bv::unicode
