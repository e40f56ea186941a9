// Large arrays probed at random: backing them with huge pages saves a TLB
// miss on most probes.
#pragma once

#include <cstdint>
#include <vector>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace bv {

// Reserves room for `n` elements and asks for huge pages before any of it
// is touched. Only a hint: without it the memory is ordinary.
template <class T>
void reserve_huge(std::vector<T>& v, size_t n) {
  v.reserve(n);
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  constexpr uintptr_t HUGE = uintptr_t(2) << 20;
  uintptr_t begin = reinterpret_cast<uintptr_t>(v.data() + v.size());
  uintptr_t end = reinterpret_cast<uintptr_t>(v.data() + v.capacity());
  begin = (begin + HUGE - 1) & ~(HUGE - 1);
  end &= ~(HUGE - 1);
  if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#endif
}

}  // namespace bv
