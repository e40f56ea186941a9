#include "detect/duplicate/exact_groups.h"

#include <array>
#include <bit>
#include <cstdint>

#include "common/simd.h"
#include "detect/duplicate/id_table.h"

namespace bv {

namespace {

// Set bits of a 16-bit mask by table: without a popcount instruction in the
// target, the builtin is a library call.
constexpr std::array<uint8_t, 256> kBitsSet = [] {
  std::array<uint8_t, 256> t{};
  for (unsigned k = 0; k < 256; ++k) t[k] = uint8_t(std::popcount(k));
  return t;
}();
inline unsigned bits_set16(unsigned m) { return kBitsSet[m & 0xFF] + kBitsSet[(m >> 8) & 0xFF]; }

// The words for_each_word finds: bytes other than a space that start the
// text or follow a space, counted sixteen at a time.
size_t count_words(std::string_view text) {
  const char* const s = text.data();
  const size_t n = text.size();
  size_t words = 0;
  unsigned after_space = 1;
  size_t i = 0;
#if BV_SSE2
  for (; i + 16 <= n; i += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
    const unsigned space = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8(' '))));
    words += bits_set16(~space & ((space << 1) | after_space));
    after_space = space >> 15;
  }
#endif
  for (; i < n; ++i) {
    const unsigned space = s[i] == ' ';
    words += (space ^ 1) & after_space;
    after_space = space;
  }
  return words;
}

}  // namespace

ExactGroups group_identical(const EligibleBlocks& eligible) {
  const auto& blocks = eligible.blocks;
  const auto& order = eligible.order;
  ExactGroups g;
  g.group_of.assign(blocks.size(), NO_GROUP);
  IdTable table(blocks.size());
  auto text = [&](uint32_t group) -> std::string_view {
    return blocks[g.representative[group]]->comparison_words;
  };
  for (uint32_t i = 0; i < blocks.size(); ++i) {
    std::string_view t = blocks[i]->comparison_words;
    size_t words = count_words(t);
    if (words < 3) continue;
    uint32_t next = static_cast<uint32_t>(g.representative.size());
    uint32_t id = table.intern(hash_bytes(t.data(), t.size()), next,
                               [&](uint32_t k) { return text(k) == t; });
    if (id == next) {
      g.representative.push_back(i);
      g.size.push_back(0);
      g.windows += words - 2;
    }
    g.group_of[i] = id;
    ++g.size[id];
    // Ties keep the lowest index, which came first.
    if (order[i] < order[g.representative[id]]) g.representative[id] = i;
  }
  return g;
}

}  // namespace bv
