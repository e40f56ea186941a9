// One random value per process that keys the hash tables whose keys come
// from the input, so that nobody can choose words, lines or names that all
// land in one slot: where a key goes differs from run to run, and what a
// table answers never depends on it.
#pragma once

#include <cstdint>

namespace bv {

// Taken from the kernel's random source the first time it is asked for,
// then the same for the life of the process.
uint64_t hash_seed();

// Replaces the seed for tables made from now on, so that tests can check
// that results do not depend on it.
void set_hash_seed_for_testing(uint64_t seed);

// A well-mixed bijection of 64 bits: every output bit depends on every
// input bit, so a seed put in before it spreads over all of them.
inline uint64_t mix64(uint64_t x) {
  x ^= x >> 30;
  x *= 0xbf58476d1ce4e5b9ULL;
  x ^= x >> 27;
  x *= 0x94d049bb133111ebULL;
  x ^= x >> 31;
  return x;
}

}  // namespace bv
