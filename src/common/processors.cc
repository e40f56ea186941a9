/*
 * Counts the processors available for parallel work.
 */
#include "common/processors.h"

#include <sched.h>

#include <algorithm>
#include <thread>

namespace bv {

namespace {
constexpr unsigned kMostThreads = 32;
}  // namespace

unsigned usable_processors() {
  unsigned count = std::thread::hardware_concurrency();
  cpu_set_t allowed;
  // When the affinity mask can be read, its count replaces the machine-wide one, and a count of 0
  // from either is raised to 1.
  if (::sched_getaffinity(0, sizeof allowed, &allowed) == 0) count = unsigned(CPU_COUNT(&allowed));
  return std::clamp(count, 1u, kMostThreads);
}

}  // namespace bv
