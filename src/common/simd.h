// Whether the SSE2 fast paths are compiled. They are on every x86-64 build
// unless BREVANDER_PORTABLE asks for the portable loops alone, which is how
// the tests run those loops on the machines that would otherwise skip them.
// Every fast path has a portable loop with the same result.
#pragma once

#if defined(__SSE2__) && !defined(BREVANDER_PORTABLE)
#define BV_SSE2 1
#include <emmintrin.h>
#else
#define BV_SSE2 0
#endif
