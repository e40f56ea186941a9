// Recognises Python's hard keywords.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "common/bytes.h"
#include "python/token.h"

namespace bv::python {

namespace detail {

// A name of up to eight bytes as one integer, its first byte lowest. Names
// hold no zero bytes, so the integer tells the name.
constexpr uint64_t pack_name(std::string_view name) {
  uint64_t word = 0;
  for (size_t k = 0; k < name.size(); ++k) word |= uint64_t(uint8_t(name[k])) << (8 * k);
  return word;
}

// The keywords by a perfect hash of their packed bytes: the top six bits of
// the product with this multiplier differ for every keyword, so one slot and
// one compare tell a keyword from a name.
constexpr uint64_t kKeywordMultiplier = 0xb57c8e05e3c9b0e1ULL;
constexpr int kKeywordSlotBits = 6;

struct KeywordSlot {
  uint64_t word = 0;  // 0: no keyword
  Tok kind = Tok::Name;
};

constexpr size_t keyword_slot(uint64_t word) {
  return size_t((word * kKeywordMultiplier) >> (64 - kKeywordSlotBits));
}

constexpr std::array<KeywordSlot, size_t(1) << kKeywordSlotBits> make_keyword_slots() {
  struct Keyword {
    std::string_view word;
    Tok kind;
  };
  constexpr Keyword keywords[] = {{"False", Tok::False},
                                  {"None", Tok::None},
                                  {"True", Tok::True},
                                  {"and", Tok::And},
                                  {"as", Tok::As},
                                  {"assert", Tok::Assert},
                                  {"async", Tok::Async},
                                  {"await", Tok::Await},
                                  {"break", Tok::Break},
                                  {"class", Tok::Class},
                                  {"continue", Tok::Continue},
                                  {"def", Tok::Def},
                                  {"del", Tok::Del},
                                  {"elif", Tok::Elif},
                                  {"else", Tok::Else},
                                  {"except", Tok::Except},
                                  {"finally", Tok::Finally},
                                  {"for", Tok::For},
                                  {"from", Tok::From},
                                  {"global", Tok::Global},
                                  {"if", Tok::If},
                                  {"import", Tok::Import},
                                  {"in", Tok::In},
                                  {"is", Tok::Is},
                                  {"lambda", Tok::Lambda},
                                  {"nonlocal", Tok::Nonlocal},
                                  {"not", Tok::Not},
                                  {"or", Tok::Or},
                                  {"pass", Tok::Pass},
                                  {"raise", Tok::Raise},
                                  {"return", Tok::Return},
                                  {"try", Tok::Try},
                                  {"while", Tok::While},
                                  {"with", Tok::With},
                                  {"yield", Tok::Yield}};
  std::array<KeywordSlot, size_t(1) << kKeywordSlotBits> slots{};
  for (const Keyword& k : keywords) {
    KeywordSlot& slot = slots[keyword_slot(pack_name(k.word))];
    // Two keywords in one slot: not a constant expression, so no build.
    if (slot.word != 0) throw "the keyword multiplier is no perfect hash";
    slot = {pack_name(k.word), k.kind};
  }
  return slots;
}

inline constexpr std::array<KeywordSlot, size_t(1) << kKeywordSlotBits> kKeywordSlots =
    make_keyword_slots();

}  // namespace detail

// The keyword token kind of the ASCII name text[start, start + len)
// (len >= 1), or Tok::Name.
inline Tok keyword_kind(std::string_view text, size_t start, size_t len) {
  if (len > 8) return Tok::Name;
  const uint64_t word = load_low_bytes(text, start, len);
  const detail::KeywordSlot& slot = detail::kKeywordSlots[detail::keyword_slot(word)];
  return slot.word == word ? slot.kind : Tok::Name;
}

}  // namespace bv::python
