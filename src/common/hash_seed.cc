#include "common/hash_seed.h"

#include <sys/random.h>

#include <unistd.h>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <mutex>

namespace bv {

namespace {

std::atomic<uint64_t> seed_value{0};
std::once_flag seed_taken;

uint64_t random_seed() {
  uint64_t seed = 0;
  ssize_t got = 0;
  do {
    got = getrandom(&seed, sizeof seed, GRND_NONBLOCK);
  } while (got < 0 && errno == EINTR);
  if (got != ssize_t(sizeof seed)) {
    // No random source (a kernel without getrandom, a seccomp filter, a
    // pool not yet ready at boot): the clock, the process id and where the
    // stack is still differ between runs.
    const uint64_t now = uint64_t(std::chrono::steady_clock::now().time_since_epoch().count());
    seed = mix64(now ^ mix64(uint64_t(getpid()) ^ reinterpret_cast<uintptr_t>(&seed)));
  }
  return seed;
}

}  // namespace

uint64_t hash_seed() {
  std::call_once(seed_taken, [] { seed_value.store(random_seed(), std::memory_order_relaxed); });
  return seed_value.load(std::memory_order_relaxed);
}

void set_hash_seed_for_testing(uint64_t seed) {
  std::call_once(seed_taken, [] {});
  seed_value.store(seed, std::memory_order_relaxed);
}

}  // namespace bv
