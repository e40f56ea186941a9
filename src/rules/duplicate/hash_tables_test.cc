// The open-addressing tables keyed by what the input chooses: keys chosen to
// share a slot under an unkeyed hash cost no more than random ones, and a
// long probe, which only chance makes under a keyed hash, grows the table
// without losing a key.
#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/hash_seed.h"
#include "rules/duplicate/id_table.h"
#include "rules/duplicate/triple_table.h"

namespace bv {
namespace {

using Triple = TripleTable::Triple;

// Word-id triples (a, b, 0) that the unkeyed multiplicative hash
// (a << 32 | b) * kMulAB ^ c * kMulC puts in one place: its top 20 bits are
// top32(b * kMulAB) + low32(a * kMulAB) modulo 2^32, so a meet in the middle
// over a and b finds them, ids of the first 2^17 words.
std::vector<Triple> triples_in_one_unkeyed_place(size_t n) {
  constexpr uint64_t kMulAB = 0x9e3779b97f4a7c15ULL;
  constexpr uint32_t kIds = 1 << 17, kTarget = 0xabcdeu << 12, kWidth = 1u << 12;
  std::vector<std::pair<uint32_t, uint32_t>> by_b;  // top32(b * kMulAB), b
  for (uint32_t b = 0; b < kIds; ++b) by_b.emplace_back(uint32_t((b * kMulAB) >> 32), b);
  std::sort(by_b.begin(), by_b.end());
  std::vector<Triple> out;
  for (uint32_t a = 0; a < kIds && out.size() < n; ++a) {
    const uint32_t from = kTarget - static_cast<uint32_t>(a * kMulAB);
    for (auto it = std::lower_bound(by_b.begin(), by_b.end(), std::make_pair(from, 0u));
         out.size() < n; ++it) {
      if (it == by_b.end()) it = by_b.begin();
      if (uint32_t(it->first - from) >= kWidth) break;
      out.push_back({a, it->second, 0});
    }
  }
  return out;
}

TEST(TripleTable, TriplesChosenToShareAPlaceDoNotCrowdOne) {
  constexpr size_t kTriples = 4000;
  const std::vector<Triple> flood = triples_in_one_unkeyed_place(kTriples);
  ASSERT_EQ(flood.size(), kTriples);
  for (const Triple& t : flood)
    ASSERT_EQ(((uint64_t(t.a) << 32 | t.b) * 0x9e3779b97f4a7c15ULL) >> 44,
              ((uint64_t(flood[0].a) << 32 | flood[0].b) * 0x9e3779b97f4a7c15ULL) >> 44);
  std::vector<Triple> random;
  std::mt19937 rng(11);
  for (size_t k = 0; k < kTriples; ++k)
    random.push_back(
        {static_cast<uint32_t>(rng() % (1 << 17)), static_cast<uint32_t>(rng() % (1 << 17)), 0});
  auto probes = [](const std::vector<Triple>& triples) {
    TripleTable table(16);
    // Two sets add every triple: each is then shared.
    for (uint32_t set = 0; set < 2; ++set)
      for (const Triple& t : triples) table.count(t, TripleTable::hash(t, table.seed()), set);
    for (const Triple& t : triples)
      EXPECT_EQ(table.find(t, TripleTable::hash(t, table.seed())), TripleTable::kShared);
    return table.probe_steps();
  };
  const uint64_t flooded = probes(flood), usual = probes(random);
  EXPECT_LE(flooded, 2 * usual + 2 * kTriples) << "usual: " << usual;
}

// Triples whose hashes all pick the first of 1000 slots, found by trying:
// past the probe bound, while a quarter full or more, the table grows (once
// here: it is then less than a quarter full), and every slot and count is
// found again.
TEST(TripleTable, GrowsOutOfALongProbeKeepingEveryCount) {
  TripleTable table(1000, 17);
  std::vector<Triple> first_slot;
  for (uint32_t k = 0; first_slot.size() < 400; ++k) {
    const Triple t{k, k + 1, k + 2};
    if (((TripleTable::hash(t, 17) >> 32) * 1000) >> 32 == 0) first_slot.push_back(t);
  }
  auto hash = [](const Triple& t) { return TripleTable::hash(t, 17); };
  for (uint32_t k = 0; k < first_slot.size(); ++k)
    table.count(first_slot[k], hash(first_slot[k]), k % 3);
  for (uint32_t k = 0; k < 8; ++k)
    table.count(first_slot[k], hash(first_slot[k]), k % 3 == 0 ? 0 : 3);
  EXPECT_EQ(table.grown(), 1u);
  EXPECT_EQ(table.size(), first_slot.size());
  for (uint32_t k = 0; k < first_slot.size(); ++k) {
    const uint32_t want = k >= 8       ? k % 3 + 1
                          : k % 3 == 0 ? 1 | TripleTable::kRepeated
                                       : TripleTable::kShared;
    EXPECT_EQ(table.find(first_slot[k], hash(first_slot[k])), want) << k;
    EXPECT_EQ(table.value_at(table.slot_of(first_slot[k], hash(first_slot[k]))), want) << k;
  }
}

// The same for ids: keys whose hashes all pick one slot make the table grow
// once it is a quarter full, and every id is found again.
TEST(IdTable, GrowsOutOfALongProbeKeepingEveryId) {
  IdTable table(600);  // 1024 slots
  const size_t n = 400;
  std::vector<uint64_t> keys;
  for (uint64_t k = 0; k < n; ++k) keys.push_back(k);
  // Distinct tags below every slot's range: all start at slot 0.
  auto hash = [](uint64_t key) { return key << 32; };
  for (uint32_t k = 0; k < n; ++k)
    EXPECT_EQ(table.intern(hash(keys[k]), k, [&](uint32_t id) { return keys[id] == keys[k]; }), k);
  for (uint32_t k = 0; k < n; ++k)
    EXPECT_EQ(
        table.intern(hash(keys[k]), 999'999, [&](uint32_t id) { return keys[id] == keys[k]; }), k);
  EXPECT_EQ(table.size(), n);
}

// A hash keyed by the seed: the same bytes land elsewhere under another.
TEST(HashBytes, KeyedBySeed) {
  for (size_t size : {1u, 7u, 8u, 9u, 16u, 40u}) {
    const std::string text(size, 'q');
    EXPECT_NE(hash_bytes(text.data(), size, 1), hash_bytes(text.data(), size, 2)) << size;
    EXPECT_EQ(hash_bytes(text.data(), size, 3), hash_bytes(text.data(), size, 3)) << size;
  }
}

}  // namespace
}  // namespace bv
