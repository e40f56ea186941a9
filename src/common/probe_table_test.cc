#include "common/probe_table.h"

#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

namespace bv {
namespace {

// A key and its value; key 0 is never used, so all zero bytes is empty.
struct Slot {
  uint64_t key;
  uint64_t value;
  bool empty() const { return key == 0; }
};

// Hashes whose top halves all pick one slot: the table grows out of the
// long probe once it is a quarter full, and finds every key again, in a
// table whose size is no power of two.
TEST(ProbeTable, KeysCrowdingOneSlotGrowItKeepingEveryKey) {
  ProbeTable<Slot> table(1000);
  const uint64_t n = 400;
  auto hash = [](uint64_t key) { return key & 0xffff'ffffu; };  // top half 0: slot 0
  auto hash_of = [&](const Slot& s) { return hash(s.key); };
  for (uint64_t key = 1; key <= n; ++key) {
    Slot& s = table.probe(hash(key), [&](const Slot& h) { return h.key == key; }, hash_of);
    ASSERT_TRUE(s.empty()) << key;
    s = Slot{key, key * 7};
    table.filled();
  }
  EXPECT_GE(table.grown(), 1u);
  EXPECT_EQ(table.size(), n);
  for (uint64_t key = 1; key <= n; ++key) {
    const Slot& s = table.probe(hash(key), [&](const Slot& h) { return h.key == key; }, hash_of);
    EXPECT_EQ(s.value, key * 7) << key;
    EXPECT_EQ(table.find(hash(key), [&](const Slot& h) { return h.key == key; }),
              table.index_of(s));
  }
  // Well-spread keys, the same number, cost a small fraction of that.
  ProbeTable<Slot> spread(1000);
  for (uint64_t key = 1; key <= n; ++key) {
    const uint64_t h = key * 0x9e3779b97f4a7c15ULL;
    Slot& s = spread.probe(
        h, [&](const Slot& x) { return x.key == key; },
        [](const Slot& x) { return x.key * 0x9e3779b97f4a7c15ULL; });
    s = Slot{key, 0};
    spread.filled();
  }
  EXPECT_EQ(spread.grown(), 0u);
  EXPECT_LT(spread.probe_steps(), table.probe_steps() / 4);
}

// It grows when one more key would make it more than four fifths full, and
// reset empties it.
TEST(ProbeTable, GrowsBeforeFourFifthsFullAndResetEmptiesIt) {
  ProbeTable<Slot> table(20);
  auto hash_of = [](const Slot& s) { return s.key << 59; };
  for (uint64_t key = 1; key <= 16; ++key) {
    Slot& s = table.probe(key << 59, [&](const Slot& h) { return h.key == key; }, hash_of);
    s = Slot{key, key};
    table.filled();
    EXPECT_EQ(table.slots(), 20u) << key;
  }
  Slot& s = table.probe(uint64_t(17) << 59, [](const Slot& h) { return h.key == 17; }, hash_of);
  EXPECT_TRUE(s.empty());
  EXPECT_EQ(table.slots(), 40u);
  EXPECT_EQ(table.grown(), 1u);
  table.reset(20);
  EXPECT_EQ(table.size(), 0u);
  for (const Slot& x : table) EXPECT_TRUE(x.empty());
}

}  // namespace
}  // namespace bv
