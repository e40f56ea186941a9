/*
 * Exercises the executor through its scoped form, nested parallel_for, the bounded
 * producer–consumer pipeline, exception passing, fork and parallel_sort. A ScopedExecutor makes
 * its executor current for as long as it lives and gives the previous one back when it goes. Each
 * test makes a fresh one per thread count, then drives work either through that executor's methods
 * or through the free parallel_for and parallel_sort, which the tests expect to run on whatever
 * executor is current.
 */
#include "common/executor.h"

#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/parallel.h"

namespace bv {
namespace {

// More stack than any system maps for a thread: no pool thread starts.
constexpr size_t kUnstartableStack = size_t(1) << 46;

TEST(Executor, ScopedExecutorIsCurrentOnItsThreadAndItsPool) {
  Executor& process = Executor::current();
  EXPECT_GE(process.threads(), 1u);
  // The process-wide executor is expected to split work by size, while a scoped one splits it by
  // threads.
  EXPECT_EQ(process.split(), Executor::Split::by_size);
  EXPECT_FALSE(Executor::on_worker());
  {
    ScopedExecutor outer(3);
    EXPECT_EQ(&Executor::current(), &outer.executor());
    EXPECT_EQ(outer.executor().threads(), 3u);
    EXPECT_EQ(outer.executor().split(), Executor::Split::by_threads);
    {
      ScopedExecutor inner(2);
      EXPECT_EQ(&Executor::current(), &inner.executor());
    }
    // Destroying the inner scope must give back the outer executor, not the process one, so scopes
    // nest like a stack.
    EXPECT_EQ(&Executor::current(), &outer.executor());
    // A task on a pool thread sees the pool's executor, with the pool's
    // stack, whatever the process's stack limit.
    std::vector<Executor*> seen(64, nullptr);
    // An index run by the calling thread keeps a stack of 0 and is skipped by the check below,
    // since the caller's stack depends on the process limit.
    std::vector<size_t> stack(64, 0);
    outer.executor().parallel_for(64, [&](size_t t) {
      seen[t] = &Executor::current();
      if (Executor::on_worker()) stack[t] = stack_left();
    });
    for (size_t t = 0; t < 64; ++t) {
      EXPECT_EQ(seen[t], &outer.executor()) << t;
      if (stack[t] != 0) {
        // Half of kWorkerStack is a loose bound, since the task itself has already used some of
        // the pool thread's stack.
        EXPECT_GT(stack[t], Executor::kWorkerStack / 2) << t;
      }
    }
  }
  // After the outer scope ends, current() must again be the very object seen at the start.
  EXPECT_EQ(&Executor::current(), &process);
}

// Tasks that run parallel_for in turn finish even when every pool thread is
// busy with an outer task: a caller runs what no pool thread takes.
TEST(Executor, NestedParallelForFinishes) {
  // With one thread, every outer task holds the only pool thread, so inner loops finish only if
  // their callers run them.
  for (unsigned threads : {1u, 2u, 4u}) {
    ScopedExecutor scoped(threads);
    // Atomic counters, because inner loops of different outer tasks run at once; outer 2, inner 5
    // counts at index 65.
    std::vector<std::atomic<int>> runs(40 * 30);
    parallel_for(40, [&](size_t outer) {
      parallel_for(30, [&](size_t inner) { ++runs[outer * 30 + inner]; });
    });
    for (size_t k = 0; k < runs.size(); ++k) ASSERT_EQ(runs[k], 1) << k << ", " << threads;
  }
}

// When the system starts no thread, the calling thread does all the work.
TEST(Executor, WithoutPoolThreadsTheCallerDoesTheWork) {
#if defined(BREVANDER_EMULATED)
  GTEST_SKIP() << "the emulator runs out of memory mapping the stack rather than refusing it";
#endif
  // Four threads are asked for, but no pool thread can start with this stack.
  ScopedExecutor scoped(4, kUnstartableStack);
  Executor& executor = scoped.executor();
  EXPECT_EQ(executor.workers(), 0u);
  EXPECT_EQ(executor.threads(), 1u);
  // Only the caller remains, so there is one thread and one consumer slot.
  EXPECT_EQ(executor.consumer_slots(), 1u);
  // With a single thread, 1000 items are expected to form one range.
  EXPECT_EQ(ranges_for(1000, 1), 1u);
  std::vector<int> runs(100);
  parallel_for(runs.size(), [&](size_t t) { ++runs[t]; });
  EXPECT_EQ(runs, std::vector<int>(100, 1));
  std::vector<int> consumed;
  executor.pipeline<int>(
      2,
      [](auto&& push) {
        for (int k = 0; k < 10; ++k) ASSERT_TRUE(push(int(k)));
      },
      [&](unsigned slot, int item) {
        EXPECT_EQ(slot, 0u);
        consumed.push_back(item);
      });
  // With one consumer and no pool threads, items arrive in push order.
  EXPECT_EQ(consumed, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
}

TEST(Executor, PipelineConsumesEveryItemOnceAndHoldsAtMostItsCapacity) {
  for (unsigned threads : {1u, 2u, 5u})
    for (size_t capacity : {1, 3, 64}) {
      // A fresh executor per combination, so no state carries over between the nine runs.
      ScopedExecutor scoped(threads);
      Executor& executor = scoped.executor();
      constexpr int kItems = 500;
      std::vector<std::atomic<int>> runs(kItems);
      std::atomic<int> pushed{0}, consumed{0}, most_ahead{0};
      std::atomic<bool> bad_slot{false};
      executor.pipeline<int>(
          capacity,
          [&](auto&& push) {
            for (int k = 0; k < kItems; ++k) {
              ASSERT_TRUE(push(int(k)));
              // How far the producer has got ahead once push returns: with capacity 1 and one
              // consumer slot, at most 2.
              const int ahead = ++pushed - consumed;
              if (ahead > most_ahead) most_ahead = ahead;
            }
          },
          [&](unsigned slot, int item) {
            // A flag rather than an EXPECT, recording any slot outside the range consumer_slots()
            // reports.
            if (slot >= executor.consumer_slots()) bad_slot = true;
            ++runs[size_t(item)];
            ++consumed;
          });
      for (int k = 0; k < kItems; ++k) ASSERT_EQ(runs[size_t(k)], 1) << k;
      EXPECT_FALSE(bad_slot);
      // The queue's items, and one in the hands of each consumer.
      EXPECT_LE(most_ahead, int(capacity + executor.consumer_slots()))
          << threads << " threads, capacity " << capacity;
    }
}

TEST(Executor, PipelinePassesOnExceptions) {
  for (unsigned threads : {1u, 3u}) {
    ScopedExecutor scoped(threads);
    // A consumer that throws stops the producer's pushes.
    bool refused = false;
    EXPECT_THROW(scoped.executor().pipeline<int>(
                     2,
                     [&](auto&& push) {
                       // The loop stops at the first push that returns false.
                       for (int k = 0; k < 1000 && !refused; ++k) refused = !push(int(k));
                     },
                     [](unsigned, int item) {
                       if (item == 5) throw std::runtime_error("consumer");
                     }),
                 std::runtime_error);
    // The throw at item 5 must have turned a push down well before all 1000 items were pushed.
    EXPECT_TRUE(refused) << threads;
    // A producer that throws has what it pushed consumed first.
    std::atomic<int> consumed{0};
    try {
      scoped.executor().pipeline<int>(
          4,
          [](auto&& push) {
            for (int k = 0; k < 20; ++k) push(int(k));
            throw std::runtime_error("producer");
          },
          [&](unsigned, int) { ++consumed; });
      // Reached only if pipeline returned without throwing.
      ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(std::string(e.what()), "producer");
    }
    // All 20 pushed items are consumed before the producer's exception reaches the caller.
    EXPECT_EQ(consumed, 20) << threads;
  }
}

// A child made by fork, which has none of its parent's pool threads, gets
// an executor of its own.
TEST(Executor, ForkedChildHasAWorkingExecutor) {
  std::atomic<int> sum{0};
  // Runs work on the process executor before the fork, so the parent has started its pool; 0 + 1 +
  // … + 99 = 4950.
  parallel_for(100, [&](size_t t) { sum += int(t); });
  ASSERT_EQ(sum, 4950);
  // A two-thread scoped executor is current at the moment of the fork.
  ScopedExecutor scoped(2);
  const pid_t pid = ::fork();
  if (pid == 0) {
    std::atomic<int> child{0};
    parallel_for(100, [&](size_t t) { child += int(t); });
    std::vector<int> v(50000);
    for (size_t k = 0; k < v.size(); ++k) v[k] = int((k * 7919) % 50000);
    parallel_sort(v, std::less<>());
    ::_exit(child == 4950 && std::is_sorted(v.begin(), v.end()) ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  // The child exits 0 only if both its parallel_for sum and its parallel_sort came out right.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

TEST(ParallelSort, SameAsOneSortWhateverTheThreads) {
  for (size_t n : {0, 1, 5, 100, 20000}) {
    std::vector<uint32_t> v(n);
    // Values lie in 0..999, so the 20000-item case sorts many duplicates.
    for (size_t k = 0; k < n; ++k) v[k] = uint32_t((k * 2654435761u) % 1000);
    std::vector<uint32_t> want = v;
    std::sort(want.begin(), want.end());
    for (unsigned threads : {1u, 2u, 3u, 8u}) {
      ScopedExecutor scoped(threads);
      std::vector<uint32_t> got = v;
      parallel_sort(got, std::less<>());
      EXPECT_EQ(got, want) << n << " items, " << threads << " threads";
    }
    // With no scope, the sort runs on the process executor.
    std::vector<uint32_t> got = v;
    parallel_sort(got, std::less<>());
    EXPECT_EQ(got, want) << n << " items";
  }
}

}  // namespace
}  // namespace bv
