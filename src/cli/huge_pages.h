// Asking glibc's malloc for transparent huge pages.
#pragma once

#include <optional>
#include <string>

namespace bv {

// A whole run touches its memory (blocks, word tables, read buffers) once,
// soon after it is allocated, so where the kernel gives transparent huge
// pages only on request every 4 KiB page costs a fault of its own. glibc's
// malloc makes that request when the glibc.malloc.hugetlb tunable is set,
// and only the environment at start-up sets it: on such a kernel, when the
// tunable is not set already, this sets it and runs the program again with
// the same arguments. It returns (changing nothing) when there is nothing to
// gain or the program cannot be run again. Call it first, before any other
// thread starts.
void rerun_with_huge_pages(char** argv);

// The GLIBC_TUNABLES value to run again with, given the current one (null
// when unset) and whether the kernel gives huge pages only on request; none
// when the run should go on as it is. A value that names the tunable
// already, whatever it sets it to, is the user's choice and is kept.
std::optional<std::string> huge_page_tunables(const char* current, bool on_request);

// Makes malloc grow its heaps 64 MiB at a time. A huge page is given only to
// a fault whose whole 2 MiB lies inside the heap, and a heap grown a little
// at a time ends just past what is in use, so nearly every page of it would
// fault on its own. Untouched, the reserve costs nothing. Call it once, at
// start-up.
void grow_heaps_in_large_steps();

}  // namespace bv
