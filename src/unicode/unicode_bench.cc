// The per-character answers over non-ASCII text (Latin-1 and Latin
// Extended, Greek, Cyrillic, CJK, emoji), name lookups and NFKC of short
// identifiers.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "unicode/chars.h"
#include "unicode/identifier_chars.h"
#include "unicode/names.h"
#include "unicode/normalize.h"

namespace {

using namespace bv::unicode;

// Built once, on the first call, from three ranges: 0x80–0x5FF, 0x4E00–0x53FF and 0x1F300–0x1F6FF,
// so 1408 + 1536 + 1024 = 3968 code points.
const std::vector<char32_t>& sample() {
  static const std::vector<char32_t> cs = [] {
    std::vector<char32_t> v;
    for (char32_t c = 0x80; c < 0x600; ++c) v.push_back(c);
    for (char32_t c = 0x4E00; c < 0x5400; ++c) v.push_back(c);
    for (char32_t c = 0x1F300; c < 0x1F700; ++c) v.push_back(c);
    return v;
  }();
  return cs;
}

template <class F>
void per_char(benchmark::State& state, F f) {
  const auto& cs = sample();
  for (auto _ : state) {
    // Adding each answer into one sum, passed to DoNotOptimize, keeps the calls from being dropped
    // as unused.
    size_t sum = 0;
    for (char32_t c : cs) sum += f(c);
    benchmark::DoNotOptimize(sum);
  }
  // Items are characters, so the reported rate is per code point: iterations times 3968.
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(cs.size()));
}

void BM_IsAlphanumeric(benchmark::State& s) {
  per_char(s, [](char32_t c) { return is_alphanumeric(c); });
}
void BM_WriteLower(benchmark::State& s) {
  // The byte count write_lower returns is what gets summed.
  per_char(s, [](char32_t c) {
    char buf[kMaxLowerBytes];
    return write_lower(c, buf);
  });
}
void BM_IdentifierContinue(benchmark::State& s) {
  per_char(s, [](char32_t c) { return is_identifier_continue(c); });
}

void BM_LookupName(benchmark::State& state) {
  std::vector<std::string> names;
  // Names are gathered before timing, from every 97th code point below 0x30000, skipping those for
  // which char_name gives an empty name.
  for (char32_t c = 0x20; c < 0x30000; c += 97)
    if (std::string n = char_name(c); !n.empty()) names.push_back(std::move(n));
  for (auto _ : state)
    for (const std::string& n : names) benchmark::DoNotOptimize(lookup_char_name(n));
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(names.size()));
}

void BM_NfkcOfIdentifiers(benchmark::State& state) {
  // Six identifiers of at most eight characters each, so nfkc uses its stack buffer; the last
  // holds é once decomposed and once precomposed.
  const std::u32string ids[] = {U"\uFF2E\uFF4F\uFF4E\uFF45",
                                U"caf\u00e9",
                                U"\u00fcber",
                                U"\u03b1\u03b2",
                                U"\u540d\u524d",
                                U"e\u0301t\u00e9"};
  for (auto _ : state)
    for (const std::u32string& id : ids) benchmark::DoNotOptimize(nfkc(id));
  // One item per identifier normalised.
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(std::size(ids)));
}

BENCHMARK(BM_IsAlphanumeric);
BENCHMARK(BM_WriteLower);
BENCHMARK(BM_IdentifierContinue);
BENCHMARK(BM_LookupName);
BENCHMARK(BM_NfkcOfIdentifiers);

}  // namespace

BENCHMARK_MAIN();
