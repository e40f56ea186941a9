// Work shared out among threads, for the parts of the rule that split into
// independent tasks. Each task writes only its own results, so what comes
// out does not depend on how many threads run or which task runs where.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <system_error>
#include <thread>
#include <vector>

namespace bv {

// `threads`, or one per processor when 0.
inline unsigned thread_count(unsigned threads) {
  return threads != 0 ? threads : std::max(1u, std::thread::hardware_concurrency());
}

// Calls f(task) once for every task in [0, tasks), on at most `threads`
// threads, the calling one among them, and returns when all are done. An
// exception from a task is rethrown here (that of the lowest task when
// several throw); tasks not started by then are skipped.
template <class F>
void parallel_for(unsigned threads, size_t tasks, F&& f) {
  const size_t workers = std::min<size_t>(thread_count(threads), tasks);
  if (workers <= 1) {
    for (size_t t = 0; t < tasks; ++t) f(t);
    return;
  }
  std::atomic<size_t> next{0};
  std::atomic<bool> failed{false};
  std::vector<std::exception_ptr> errors(tasks);
  auto work = [&] {
    for (size_t t; !failed.load(std::memory_order_relaxed) && (t = next++) < tasks;) {
      try {
        f(t);
      } catch (...) {
        errors[t] = std::current_exception();
        failed = true;
      }
    }
  };
  {
    std::vector<std::jthread> helpers;
    helpers.reserve(workers - 1);
    for (size_t w = 1; w < workers; ++w) {
      try {
        helpers.emplace_back(work);
      } catch (const std::system_error&) {
        break;  // no more threads to be had: those running do all the tasks
      }
    }
    work();
  }
  for (const std::exception_ptr& e : errors)
    if (e) std::rethrow_exception(e);
}

// Splits [0, n) into `parts` contiguous ranges of about equal `weight(k)`
// sums: returns parts + 1 bounds, the first 0 and the last n.
template <class Weight>
std::vector<size_t> balanced_ranges(size_t n, size_t parts, Weight&& weight) {
  uint64_t total = 0;
  for (size_t k = 0; k < n; ++k) total += weight(k);
  std::vector<size_t> bounds{0};
  uint64_t sum = 0;
  size_t k = 0;
  for (size_t p = 1; p < parts; ++p) {
    const uint64_t target = total / parts * p + total % parts * p / parts;
    while (k < n && sum < target) sum += weight(k++);
    bounds.push_back(k);
  }
  bounds.push_back(n);
  return bounds;
}

}  // namespace bv
