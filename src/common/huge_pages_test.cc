#include "common/huge_pages.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <numeric>

#include "common/huge_pages_probe.h"

namespace bv {
namespace {

bool on_huge_boundary(const void* p) {
  return reinterpret_cast<uintptr_t>(p) % kHugePageBytes == 0;
}

TEST(HugeBuffer, WholeAlignedZeroedHugePagesAskedForHugePages) {
  struct Case {
    size_t asked, size;
  } cases[] = {
      {1, kHugePageBytes},
      {kHugePageBytes, kHugePageBytes},
      {kHugePageBytes + 1, 2 * kHugePageBytes},
      {5 * kHugePageBytes - 7, 5 * kHugePageBytes},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.asked);
    HugeBuffer buffer(c.asked);
    ASSERT_EQ(buffer.size(), c.size);
    EXPECT_TRUE(on_huge_boundary(buffer.data()));
    EXPECT_TRUE(
        std::all_of(buffer.data(), buffer.data() + buffer.size(), [](char b) { return b == 0; }));
    std::fill(buffer.data(), buffer.data() + buffer.size(), 'x');
    if (auto asked = asked_for_huge_pages(buffer.data() + buffer.size() - 1)) {
      EXPECT_TRUE(*asked);
    }
  }
  HugeBuffer none(0);
  EXPECT_EQ(none.data(), nullptr);
  EXPECT_EQ(none.size(), 0u);
}

TEST(HugeBuffer, MovesItsMemoryAndLetsItGoOnce) {
  HugeBuffer a(1);
  char* const data = a.data();
  data[0] = 'a';
  HugeBuffer b(std::move(a));
  EXPECT_EQ(a.data(), nullptr);
  EXPECT_EQ(b.data(), data);
  HugeBuffer c(3 * kHugePageBytes);
  c = std::move(b);  // c's own memory goes, b's is kept
  EXPECT_EQ(c.data(), data);
  EXPECT_EQ(c.size(), kHugePageBytes);
  EXPECT_EQ(c.data()[0], 'a');
}

TEST(ReserveHuge, GrowingKeepsTheElementsAndAsksForHugePagesUnderThemToo) {
  // Elements already held move into the new storage only once it has been
  // asked for huge pages, so the pages they fill are huge as well.
  std::vector<uint32_t> v(2 * kHugePageBytes / sizeof(uint32_t));
  std::iota(v.begin(), v.end(), 0u);
  const std::vector<uint32_t> before = v;
  reserve_huge(v, 8 * kHugePageBytes / sizeof(uint32_t));
  EXPECT_GE(v.capacity(), 8 * kHugePageBytes / sizeof(uint32_t));
  EXPECT_EQ(v, before);
  // The first whole huge page of the storage lies under elements moved in.
  const uintptr_t begin = reinterpret_cast<uintptr_t>(v.data());
  const auto* first_whole =
      reinterpret_cast<const char*>((begin + kHugePageBytes - 1) & ~(kHugePageBytes - 1));
  ASSERT_LT(first_whole + kHugePageBytes, reinterpret_cast<const char*>(v.data() + v.size()));
  if (auto asked = asked_for_huge_pages(first_whole)) {
    EXPECT_TRUE(*asked);
  }
  // Room already there: nothing moves.
  const uint32_t* data = v.data();
  reserve_huge(v, v.size() + 1);
  EXPECT_EQ(v.data(), data);
}

TEST(HugeVector, HoldsCopiesOfTheValue) {
  EXPECT_EQ(huge_vector<uint32_t>(3, 7), (std::vector<uint32_t>{7, 7, 7}));
  EXPECT_TRUE(huge_vector<uint64_t>(0).empty());
  const std::vector<uint32_t> big = huge_vector<uint32_t>(3 * kHugePageBytes / 4, 1);
  EXPECT_EQ(std::accumulate(big.begin(), big.end(), size_t(0)), big.size());
}

}  // namespace
}  // namespace bv
