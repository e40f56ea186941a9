/*
 * Reports a broken invariant on standard error, then aborts; nothing is returned.
 */
#include "common/invariant.h"

#include <cstdio>
#include <cstdlib>

namespace bv {

void invariant_broken(const char* message) {
  std::fputs(message, stderr);
  std::fputc('\n', stderr);
  // Flushed first, since abort need not flush open streams.
  std::fflush(stderr);
  std::abort();
}

}  // namespace bv
