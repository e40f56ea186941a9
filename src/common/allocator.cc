// The settings of jemalloc, the allocator every installed program is linked
// with (not the tests, nor the sanitizer builds, whose sanitizers bring their
// own). They are compiled in, and the hook below installed before main, so
// no setting of the environment is needed for a run to be as fast as it is.
//
// A large run touches most of its memory once, soon after allocating it, and
// with 4 KiB pages every page is a fault of its own, which costs more than
// the writing. A small run touches little, and there a 2 MiB page that is
// mostly unused only makes the run bigger. So:
// - narenas:1: the threads share one arena (each keeps its own cache of
//   small blocks), so that memory one thread frees is reused by the others
//   rather than a fresh page for each arena;
// - oversize_threshold:0: large blocks come from that arena too, rather than
//   from one of their own, so that the hook below sees the whole heap;
// - the arena's memory is asked for with huge pages once it has mapped more
//   than kSmallHeap: jemalloc grows its mappings geometrically, and the hook
//   that maps them advises the kernel from then on. Below that, a run stays
//   as small as with 4 KiB pages; above it, huge pages pay for themselves.
#include <sys/mman.h>

#include <atomic>
#include <cstddef>

#include <jemalloc/jemalloc.h>

// The name jemalloc reads, declared by its header.
// NOLINTNEXTLINE(cppcoreguidelines-avoid-non-const-global-variables)
const char* malloc_conf = "narenas:1,oversize_threshold:0";

namespace {

constexpr size_t kSmallHeap = size_t{32} << 20;

// jemalloc's own hooks, which the one below calls, and the bytes the arena
// has mapped so far.
extent_hooks_t* default_hooks = nullptr;
extent_hooks_t advising_hooks;
std::atomic<size_t> heap_mapped{0};

void* alloc_advised(extent_hooks_t* /*hooks*/, void* new_addr, size_t size, size_t alignment,
                    bool* zero, bool* commit, unsigned arena) {
  void* p = default_hooks->alloc(default_hooks, new_addr, size, alignment, zero, commit, arena);
  if (p != nullptr && heap_mapped.fetch_add(size, std::memory_order_relaxed) + size > kSmallHeap)
    ::madvise(p, size, MADV_HUGEPAGE);
  return p;
}

// Runs before main; the first allocation has made arena 0 by then.
[[gnu::constructor]] void install_hook() {
  // mallctl reads and writes the hooks' address through untyped pointers.
  constexpr size_t kPointer = sizeof(extent_hooks_t*);
  size_t size = kPointer;
  if (mallctl("arena.0.extent_hooks", static_cast<void*>(&default_hooks), &size, nullptr, 0) != 0)
    return;
  advising_hooks = *default_hooks;
  advising_hooks.alloc = alloc_advised;
  extent_hooks_t* mine = &advising_hooks;
  (void)mallctl("arena.0.extent_hooks", nullptr, nullptr, static_cast<void*>(&mine), kPointer);
}

}  // namespace
