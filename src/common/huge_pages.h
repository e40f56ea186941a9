// Huge pages for the large storage a run owns. A run writes most of its
// memory once, soon after allocating it, and probes its big tables at
// random: with 4 KiB pages every page written is a fault of its own and most
// probes a TLB miss. Each piece of storage asks for huge pages itself
// (madvise); nothing is set for the whole process.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace bv {

// The size of a transparent huge page on the processors this runs on.
inline constexpr size_t kHugePageBytes = size_t(2) << 20;

// Asks for huge pages for the whole 2 MiB pages within [data, data + bytes).
// Only a hint: without it the memory is ordinary.
inline void advise_huge(const void* data, size_t bytes) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  constexpr uintptr_t kHuge = kHugePageBytes;
  uintptr_t begin = reinterpret_cast<uintptr_t>(data);
  uintptr_t end = begin + bytes;
  begin = (begin + kHuge - 1) & ~(kHuge - 1);
  end &= ~(kHuge - 1);
  if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#else
  (void)data;
  (void)bytes;
#endif
}

// Reserves room for `n` elements and asks for huge pages before any of it
// is touched: when `v` must grow, its elements are moved only once the new
// storage has been asked for huge pages. Storage of a huge page or more is
// made a huge page longer than asked, so that the last elements too lie in
// a whole huge page of it (malloc's storage does not start or end on a
// huge-page boundary); the room past `n` is never touched.
// NOLINTBEGIN(bugprone-sizeof-expression,bugprone-multi-level-implicit-pointer-conversion):
// T may itself be a pointer, and sizeof(T) is then the size wanted.
template <class T>
void reserve_huge(std::vector<T>& v, size_t n) {
  constexpr size_t kPage = kHugePageBytes / sizeof(T);
  if (n > v.capacity() && n >= kPage && n <= v.max_size() - kPage) n += kPage;
  if (n > v.capacity() && !v.empty()) {
    std::vector<T> grown;
    grown.reserve(n);
    advise_huge(grown.data(), grown.capacity() * sizeof(T));
    grown.insert(grown.end(), std::make_move_iterator(v.begin()), std::make_move_iterator(v.end()));
    v.swap(grown);
    return;
  }
  v.reserve(n);
  advise_huge(v.data() + v.size(), (v.capacity() - v.size()) * sizeof(T));
}
// NOLINTEND(bugprone-sizeof-expression,bugprone-multi-level-implicit-pointer-conversion)

// `n` copies of `value` in storage asked for huge pages before any of it is
// written.
template <class T>
std::vector<T> huge_vector(size_t n, const T& value = T()) {
  std::vector<T> v;
  reserve_huge(v, n);
  v.assign(n, value);
  return v;
}

// Memory of its own for a large piece of a run's storage: mapped apart from
// malloc's heap, starting on a 2 MiB boundary and asked for huge pages, so
// that it is touched a huge page at a time rather than 4 KiB at a time, and
// given back whole when it goes. Its bytes start zeroed.
class HugeBuffer {
 public:
  HugeBuffer() = default;
  // Room for at least `bytes` (a whole number of huge pages). Throws
  // std::bad_alloc, after the new-handler has had its turn, when there is
  // none.
  explicit HugeBuffer(size_t bytes);
  HugeBuffer(HugeBuffer&& other) noexcept
      : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}
  HugeBuffer& operator=(HugeBuffer&& other) noexcept {
    HugeBuffer(std::move(other)).swap(*this);
    return *this;
  }
  ~HugeBuffer();

  char* data() const { return data_; }
  size_t size() const { return size_; }
  void swap(HugeBuffer& other) noexcept {
    std::swap(data_, other.data_);
    std::swap(size_, other.size_);
  }

 private:
  char* data_ = nullptr;
  size_t size_ = 0;
};

// Zeroed memory for `bytes`: from calloc below a huge page, otherwise
// mapped as a HugeBuffer's is, `mapped` then telling how much was mapped (0
// for calloc's). Throws std::bad_alloc as HugeBuffer does.
void* allocate_zeroed(size_t bytes, size_t& mapped);

// Gives back what allocate_zeroed gave.
struct ZeroedFree {
  size_t mapped = 0;
  void operator()(void* p) const noexcept;
};

template <class T>
using HugeArray = std::unique_ptr<T[], ZeroedFree>;

// Storage for `n` elements of a type whose zero bytes are a value (they
// start zeroed), for arrays too large to be touched a 4 KiB page at a time:
// from a huge page up, mapped apart on a huge-page boundary with huge pages
// asked for, so that no part of it is left to ordinary pages.
template <class T>
HugeArray<T> huge_array(size_t n) {
  static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>);
  if (n > SIZE_MAX / sizeof(T)) throw std::bad_alloc();
  size_t mapped = 0;
  T* data = static_cast<T*>(allocate_zeroed(n * sizeof(T), mapped));
  return HugeArray<T>(data, ZeroedFree{mapped});
}

// How much of the memory allocate_zeroed gives for `bytes` is mapped (0
// for calloc's): what ZeroedFree must be told to give it back.
size_t zeroed_mapping(size_t bytes);

// An allocator for containers that grow large and are written once, such
// as the list of every block of a run: storage of a huge page or more is
// mapped on a huge-page boundary with huge pages asked for, so that it is
// touched 2 MiB at a time and given back whole; smaller storage comes from
// malloc. The elements are constructed as usual.
template <class T>
struct HugePageAllocator {
  using value_type = T;

  HugePageAllocator() = default;
  template <class U>
  explicit HugePageAllocator(const HugePageAllocator<U>& /*other*/) noexcept {}

  T* allocate(size_t n) {
    if (n > SIZE_MAX / sizeof(T)) throw std::bad_alloc();
    size_t mapped = 0;
    return static_cast<T*>(allocate_zeroed(n * sizeof(T), mapped));
  }
  void deallocate(T* p, size_t n) noexcept { ZeroedFree{zeroed_mapping(n * sizeof(T))}(p); }

  template <class U>
  bool operator==(const HugePageAllocator<U>& /*other*/) const noexcept {
    return true;
  }
};

// `n` zero bytes as elements of a type whose zero bytes are its empty value.
// Large blocks come from the kernel already zeroed, so no page is written
// before it is used, and huge pages are asked for first.
template <class T>
class ZeroedArray {
  static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>);

 public:
  ZeroedArray() = default;
  explicit ZeroedArray(size_t n) : data_(huge_array<T>(n)), size_(n) {}

  T& operator[](size_t i) { return data_[i]; }
  const T& operator[](size_t i) const { return data_[i]; }
  size_t size() const { return size_; }
  T* begin() { return data_.get(); }
  T* end() { return data_.get() + size_; }
  const T* begin() const { return data_.get(); }
  const T* end() const { return data_.get() + size_; }
  void swap(ZeroedArray& other) noexcept {
    data_.swap(other.data_);
    std::swap(size_, other.size_);
  }

 private:
  HugeArray<T> data_;
  size_t size_ = 0;
};

}  // namespace bv
