// The settings of jemalloc, the allocator every installed program is linked
// with (not the tests, nor the sanitizer builds, whose sanitizers bring their
// own). They are compiled in: jemalloc reads this string before the first
// allocation, so no setting of the environment is needed for a run to be as
// fast as it is.
//
// A run touches most of its memory once, soon after allocating it, and with
// 4 KiB pages every page is a fault of its own, which costs more than the
// writing. So:
// - thp:always, metadata_thp:always: jemalloc asks the kernel for
//   transparent huge pages for all of its memory, which also works where the
//   kernel gives them only on request;
// - narenas:1: the threads share one arena (each keeps its own cache of
//   small blocks), so that memory one thread frees is reused by the others
//   rather than a fresh page for each arena, and a run stays small.
extern "C" {
// NOLINTNEXTLINE(cppcoreguidelines-avoid-non-const-global-variables,readability-identifier-naming):
// the name jemalloc reads.
extern const char* const malloc_conf;
const char* const malloc_conf = "thp:always,metadata_thp:always,narenas:1";
}
