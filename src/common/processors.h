// How many threads a run's parallel work uses.
#pragma once

namespace bv {

// The processors this process may run on (a container's or `taskset`'s
// share, not the whole machine's), at least 1 and at most 32.
unsigned usable_processors();

}  // namespace bv
