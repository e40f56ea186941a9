// One random value per process that keys the hash tables whose keys come
// from the input, so that nobody can choose words, lines or names that all
// land in one slot: where a key goes differs from run to run, and what a
// table answers never depends on it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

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

// A well-mixed hash of bytes, keyed by `seed`: a seed the input cannot know
// (hash_seed()) makes it impossible to choose texts that collide.
inline uint64_t hash_bytes(const char* data, size_t size, uint64_t seed) {
  uint64_t h = mix64(seed ^ 0x9e3779b97f4a7c15ULL ^ size);
  uint64_t w;
  if (size >= 8) {
    for (size_t i = 0; i + 8 < size; i += 8) {
      __builtin_memcpy(&w, data + i, 8);
      h = mix64(h ^ w);
    }
    // The last eight bytes, overlapping the block before when the size is
    // not a multiple of eight.
    __builtin_memcpy(&w, data + size - 8, 8);
    return mix64(h ^ w);
  }
  w = 0;
  for (size_t k = 0; k < size; ++k) w |= uint64_t(uint8_t(data[k])) << (8 * k);
  return mix64(h ^ w);
}

// A hash of text for the standard library's unordered containers, keyed
// by the process's seed, for tables whose keys come from the input (names,
// paths, ignore-file lines). Transparent, so that a string_view finds a
// std::string key.
struct TextHash {
  using is_transparent = void;
  size_t operator()(std::string_view s) const {
    return size_t(hash_bytes(s.data(), s.size(), hash_seed()));
  }
};

}  // namespace bv
