#include "common/huge_pages.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#if defined(__linux__) || defined(__unix__) || defined(__APPLE__)
#include <sys/mman.h>
#include <unistd.h>
#define BV_HAVE_MMAP 1
#endif

namespace bv {
namespace {

// `bytes` rounded up to whole huge pages, or 0 when that overflows.
size_t whole_huge_pages(size_t bytes) {
  if (bytes > SIZE_MAX - kHugePageBytes) return 0;
  return (bytes + kHugePageBytes - 1) & ~(kHugePageBytes - 1);
}

#if BV_HAVE_MMAP
// `bytes` (whole huge pages) of fresh memory on a huge-page boundary, or
// null. The mapping is made one huge page longer than asked and its ends cut
// off, as mmap promises only the alignment of an ordinary page.
char* map_aligned(size_t bytes) {
  if (bytes > SIZE_MAX - kHugePageBytes) return nullptr;
  const size_t mapped = bytes + kHugePageBytes;
  void* at = ::mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (at == MAP_FAILED) return nullptr;
  const uintptr_t begin = reinterpret_cast<uintptr_t>(at);
  const uintptr_t aligned = (begin + kHugePageBytes - 1) & ~(kHugePageBytes - 1);
  if (aligned != begin) ::munmap(at, aligned - begin);
  const uintptr_t end = begin + mapped;
  if (end != aligned + bytes)
    ::munmap(reinterpret_cast<void*>(aligned + bytes), end - aligned - bytes);
  char* data = reinterpret_cast<char*>(aligned);
  advise_huge(data, bytes);
  return data;
}
#endif

}  // namespace

void* allocate_zeroed(size_t bytes, size_t& mapped) {
  mapped = 0;
  const bool small = bytes < kHugePageBytes;
  const size_t size = small ? bytes : whole_huge_pages(bytes);
  for (;;) {
    void* data;
    if (small) {
      data = std::calloc(bytes, 1);
      if (data != nullptr || bytes == 0) return data;
    } else {
#if BV_HAVE_MMAP
      data = size != 0 ? map_aligned(size) : nullptr;
#else
      data = size != 0 ? std::aligned_alloc(kHugePageBytes, size) : nullptr;
      if (data != nullptr) std::memset(data, 0, size);
#endif
      if (data != nullptr) {
        mapped = size;
        return data;
      }
    }
    // As operator new does: the handler may make room, or throws.
    const std::new_handler handler = std::get_new_handler();
    if (handler == nullptr || (!small && size == 0)) throw std::bad_alloc();
    handler();
  }
}

size_t zeroed_mapping(size_t bytes) { return bytes < kHugePageBytes ? 0 : whole_huge_pages(bytes); }

void ZeroedFree::operator()(void* p) const noexcept {
  if (p == nullptr) return;
#if BV_HAVE_MMAP
  if (mapped != 0) {
    ::munmap(p, mapped);
    return;
  }
#endif
  std::free(p);
}

HugeBuffer::HugeBuffer(size_t bytes) {
  if (bytes == 0) return;
  // Never from calloc: a buffer is whole huge pages.
  size_t mapped = 0;
  data_ = static_cast<char*>(allocate_zeroed(std::max(bytes, kHugePageBytes), mapped));
  size_ = mapped;
}

HugeBuffer::~HugeBuffer() { ZeroedFree{size_}(data_); }

}  // namespace bv
