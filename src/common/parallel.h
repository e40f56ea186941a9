// Work shared out among the current executor's threads, for work that
// splits into independent tasks. Each task writes only its own results, so
// what comes out does not depend on how many threads run or which task runs
// where.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "common/executor.h"
#include "common/huge_pages.h"

namespace bv {

// Calls f(task) once for every task in [0, tasks) on the current executor
// (see Executor::parallel_for).
template <class F>
void parallel_for(size_t tasks, F&& f) {
  Executor::current().parallel_for(tasks, f);
}

// How many ranges to split work of `total` units into on the current
// executor: one per thread, as long as each has `per` units or so; always
// one per thread on an executor that splits by_threads, however little work
// there is (so that tests can split small inputs).
inline size_t ranges_for(uint64_t total, uint64_t per) {
  const Executor& executor = Executor::current();
  if (executor.split() == Executor::Split::by_threads) return executor.threads();
  return size_t(std::clamp<uint64_t>(total / per, 1, executor.threads()));
}

// Merges the sorted ranges [first, mid) and [mid, last) into one, stably:
// the first range is moved to `buffer` (room for mid - first elements) and
// merged back with the second.
template <class It, class Buffer, class Less>
void merge_halves(It first, It mid, It last, Buffer buffer, Less& less) {
  const Buffer held = std::move(first, mid, buffer);
  It out = first;
  while (buffer != held && mid != last) {
    if (less(*mid, *buffer))
      *out++ = std::move(*mid++);
    else
      *out++ = std::move(*buffer++);
  }
  std::move(buffer, held, out);
}

// Sorts `v` by `less` on the current executor: ranges are sorted apart,
// then merged pairwise. Elements that compare equal may end up in any order.
template <class T, class Less>
void parallel_sort(std::vector<T>& v, Less less) {
  constexpr uint64_t kPerThread = 8192;
  const size_t parts = ranges_for(v.size(), kPerThread);
  std::vector<size_t> bounds(parts + 1);
  for (size_t p = 0; p <= parts; ++p) bounds[p] = v.size() * p / parts;
  auto at = [&](size_t p) { return v.begin() + std::ptrdiff_t(bounds[std::min(p, parts)]); };
  parallel_for(parts, [&](size_t p) { std::sort(at(p), at(p + 1), less); });
  if (parts < 2) return;
  // One buffer for every merge, each using the stretch beside its range,
  // with huge pages: it is as large as `v`, and written once per pass.
  std::vector<T> buffer = huge_vector<T>(v.size());
  for (size_t width = 1; width < parts; width *= 2)
    parallel_for((parts + 2 * width - 1) / (2 * width), [&](size_t k) {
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
