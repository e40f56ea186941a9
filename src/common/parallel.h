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

#include "common/huge_pages.h"
#include "common/processors.h"

namespace bv {

// `threads`, or one per usable processor when 0.
inline unsigned thread_count(unsigned threads) {
  return threads != 0 ? threads : usable_processors();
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

// How many ranges to split work of `total` units into: one per processor
// with `threads` 0, as long as each has `per` units or so; otherwise
// `threads`, however little work there is (so that tests can split small
// inputs).
inline size_t ranges_for(uint64_t total, uint64_t per, unsigned threads) {
  if (threads != 0) return threads;
  return size_t(std::clamp<uint64_t>(total / per, 1, thread_count(0)));
}

// Merges the sorted ranges [first, mid) and [mid, last) into one, stably:
// the first range is moved to `buffer` (room for mid - first elements) and
// merged back with the second.
template <class It, class Buffer, class Less>
void merge_halves(It first, It mid, It last, Buffer buffer, Less& less) {
  const Buffer held = std::move(first, mid, buffer);
  It out = first;
  while (buffer != held && mid != last) {
    if (less(*mid, *buffer)) *out++ = std::move(*mid++);
    else *out++ = std::move(*buffer++);
  }
  std::move(buffer, held, out);
}

// Sorts `v` by `less` on up to `threads` threads (0: one per processor, for
// a long enough `v`): ranges are sorted apart, then merged pairwise.
// Elements that compare equal may end up in any order.
template <class T, class Less>
void parallel_sort(std::vector<T>& v, unsigned threads, Less less) {
  constexpr uint64_t kPerThread = 8192;
  const size_t parts = ranges_for(v.size(), kPerThread, threads);
  std::vector<size_t> bounds(parts + 1);
  for (size_t p = 0; p <= parts; ++p) bounds[p] = v.size() * p / parts;
  auto at = [&](size_t p) { return v.begin() + std::ptrdiff_t(bounds[std::min(p, parts)]); };
  parallel_for(threads, parts, [&](size_t p) { std::sort(at(p), at(p + 1), less); });
  if (parts < 2) return;
  // One buffer for every merge, each using the stretch beside its range,
  // with huge pages: it is as large as `v`, and written once per pass.
  std::vector<T> buffer = huge_vector<T>(v.size());
  for (size_t width = 1; width < parts; width *= 2)
    parallel_for(threads, (parts + 2 * width - 1) / (2 * width), [&](size_t k) {
      const size_t first = 2 * width * k;
      merge_halves(at(first), at(first + width), at(first + 2 * width),
                   buffer.begin() + (at(first) - v.begin()), less);
    });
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
