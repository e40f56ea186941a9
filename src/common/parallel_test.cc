#include "common/parallel.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/executor.h"

namespace bv {
namespace {

// Runs `body` on an executor of `threads` threads, or on the current one
// for 0.
template <class Body>
void on_threads(unsigned threads, Body&& body) {
  if (threads == 0) return body();
  const ScopedExecutor pool(threads);
  body();
}

TEST(ParallelFor, EveryTaskOnceWhateverTheThreads) {
  for (unsigned threads : {0u, 1u, 2u, 5u})
    for (size_t tasks : {0, 1, 3, 100}) {
      std::vector<std::atomic<int>> runs(tasks);
      on_threads(threads, [&] { parallel_for(tasks, [&](size_t t) { ++runs[t]; }); });
      for (size_t t = 0; t < tasks; ++t)
        EXPECT_EQ(runs[t], 1) << "task " << t << " of " << tasks << ", " << threads << " threads";
    }
}

// A task that throws on a helper thread does not end the program: the
// caller gets the exception of the lowest task that threw.
TEST(ParallelFor, RethrowsTheLowestTaskException) {
  for (unsigned threads : {1u, 4u}) {
    try {
      on_threads(threads, [] {
        parallel_for(64, [](size_t t) {
          if (t == 9 || t == 40) throw std::runtime_error(std::to_string(t));
        });
      });
      ADD_FAILURE() << "no exception, " << threads << " threads";
    } catch (const std::runtime_error& e) {
      // Task 40 may throw first, but task 9 was taken before it, so it
      // runs too, and is the one reported.
      EXPECT_EQ(std::string(e.what()), "9") << threads << " threads";
    }
  }
}

// Ranges sorted apart and merged in pairs, for any count of ranges (odd
// ones are carried to the next pass), give what one sort gives.
TEST(ParallelSort, SortsLikeOneSortWhateverTheThreads) {
  struct Item {
    uint32_t key, payload;
    bool operator==(const Item&) const = default;
  };
  const auto by_key = [](const Item& a, const Item& b) { return a.key < b.key; };
  uint64_t state = 12345;
  auto next = [&] {
    state = state * 6364136223846793005u + 1442695040888963407u;
    return uint32_t(state >> 40);
  };
  for (size_t n : {size_t(0), size_t(1), size_t(7), size_t(1000), size_t(100000)})
    for (unsigned threads : {1u, 2u, 3u, 5u, 8u}) {
      std::vector<Item> v(n);
      for (uint32_t i = 0; i < n; ++i) v[i] = {next() % 500, i};  // many equal keys
      std::vector<Item> want = v;
      std::stable_sort(want.begin(), want.end(), by_key);
      on_threads(threads, [&] { parallel_sort(v, by_key); });
      // Equal keys may come in any order: compare keys, then the multiset.
      ASSERT_TRUE(std::is_sorted(v.begin(), v.end(), by_key)) << n << " " << threads;
      const auto whole = [](const Item& a, const Item& b) {
        return a.key != b.key ? a.key < b.key : a.payload < b.payload;
      };
      std::sort(v.begin(), v.end(), whole);
      EXPECT_EQ(v, want) << n << " " << threads;
    }
}

TEST(BalancedRanges, CoverEverythingInOrderWithEqualShares) {
  struct Case {
    std::vector<int> weights;
    size_t parts;
    std::vector<size_t> want;
  } cases[] = {
      {{1, 1, 1, 1}, 2, {0, 2, 4}}, {{5, 1, 1, 1, 1, 1}, 2, {0, 1, 6}},
      {{1, 1}, 4, {0, 0, 1, 1, 2}}, {{}, 3, {0, 0, 0, 0}},
      {{3, 3, 3}, 1, {0, 3}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(balanced_ranges(c.weights.size(), c.parts,
                              [&](size_t k) { return uint64_t(c.weights[k]); }),
              c.want)
        << c.weights.size() << " weights in " << c.parts;
}

}  // namespace
}  // namespace bv
