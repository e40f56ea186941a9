#include "common/hash_seed.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <unordered_set>
#include <vector>

namespace bv {
namespace {

// The standard library's string hash (an unkeyed multiply-and-shift over
// eight-byte words) can be made to collide whatever its seed: two blocks
// whose mixed words differ only in the top bit leave states that differ
// only in the top bit, which the next pair of blocks cancels. With n such
// pairs, 2^n texts of equal length share one hash.
constexpr uint64_t kMul = 0xc6a4a7935bd1e995ULL;

uint64_t inverse(uint64_t odd) {
  uint64_t x = odd;  // Newton's iteration doubles the correct bits each step
  for (int i = 0; i < 6; ++i) x *= 2 - odd * x;
  return x;
}

uint64_t mixed(uint64_t w) {
  uint64_t v = w * kMul;
  return (v ^ (v >> 47)) * kMul;
}

uint64_t unmixed(uint64_t k) {
  uint64_t v = k * inverse(kMul);
  v ^= v >> 47;
  return v * inverse(kMul);
}

std::vector<std::string> colliding_texts(int pairs) {
  std::vector<std::string> texts{""};
  for (int p = 0; p < pairs; ++p) {
    uint64_t a[2] = {0x6c6f72656d000000ULL + uint64_t(p), 0x697073756d000000ULL + uint64_t(p)};
    uint64_t b[2] = {unmixed(mixed(a[0]) ^ (uint64_t(1) << 63)),
                     unmixed(mixed(a[1]) ^ (uint64_t(1) << 63))};
    std::string one(16, '\0'), other(16, '\0');
    std::memcpy(one.data(), a, 16);
    std::memcpy(other.data(), b, 16);
    std::vector<std::string> next;
    for (const std::string& t : texts) {
      next.push_back(t + one);
      next.push_back(t + other);
    }
    texts.swap(next);
  }
  return texts;
}

TEST(TextHash, TextsChosenToCollideUnkeyedSpreadOut) {
  const std::vector<std::string> texts = colliding_texts(12);
  ASSERT_EQ(texts.size(), 4096u);
  ASSERT_EQ(mixed(unmixed(12345)), 12345u);
  std::unordered_set<size_t> unkeyed, keyed;
  for (const std::string& t : texts) {
    unkeyed.insert(std::hash<std::string_view>{}(t));
    keyed.insert(TextHash{}(t));
  }
  // The construction works against the unkeyed hash...
  EXPECT_EQ(unkeyed.size(), 1u);
  // ...and not against the keyed one.
  EXPECT_GT(keyed.size(), 4090u);
}

TEST(TextHash, KeyedByTheProcessSeed) {
  const uint64_t before = hash_seed();
  set_hash_seed_for_testing(1);
  const size_t one = TextHash{}("a name.py");
  set_hash_seed_for_testing(2);
  const size_t two = TextHash{}("a name.py");
  EXPECT_EQ(TextHash{}(std::string("a name.py")), TextHash{}(std::string_view("a name.py")));
  set_hash_seed_for_testing(before);
  EXPECT_NE(one, two);
}

}  // namespace
}  // namespace bv
