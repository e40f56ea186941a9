#include "common/parallel.h"

#include <atomic>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace bv {
namespace {

TEST(ParallelFor, EveryTaskOnceWhateverTheThreads) {
  for (unsigned threads : {0u, 1u, 2u, 5u})
    for (size_t tasks : {0, 1, 3, 100}) {
      std::vector<std::atomic<int>> runs(tasks);
      parallel_for(threads, tasks, [&](size_t t) { ++runs[t]; });
      for (size_t t = 0; t < tasks; ++t)
        EXPECT_EQ(runs[t], 1) << "task " << t << " of " << tasks << ", " << threads << " threads";
    }
}

// A task that throws on a helper thread does not end the program: the
// caller gets the exception of the lowest task that threw.
TEST(ParallelFor, RethrowsTheLowestTaskException) {
  for (unsigned threads : {1u, 4u}) {
    try {
      parallel_for(threads, 64, [](size_t t) {
        if (t == 9 || t == 40) throw std::runtime_error(std::to_string(t));
      });
      ADD_FAILURE() << "no exception, " << threads << " threads";
    } catch (const std::runtime_error& e) {
      // Task 40 may throw first, but task 9 was taken before it, so it
      // runs too, and is the one reported.
      EXPECT_EQ(std::string(e.what()), "9") << threads << " threads";
    }
  }
}

TEST(BalancedRanges, CoverEverythingInOrderWithEqualShares) {
  struct Case {
    std::vector<int> weights;
    size_t parts;
    std::vector<size_t> want;
  } cases[] = {
      {{1, 1, 1, 1}, 2, {0, 2, 4}},
      {{5, 1, 1, 1, 1, 1}, 2, {0, 1, 6}},
      {{1, 1}, 4, {0, 0, 1, 1, 2}},
      {{}, 3, {0, 0, 0, 0}},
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
