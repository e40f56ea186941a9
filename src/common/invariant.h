// Conditions that hold by construction; breaking one is a bug here, not a
// fault of the input.
#pragma once

namespace bv {

// Prints `message` on standard error and aborts.
[[noreturn]] void invariant_broken(const char* message);

}  // namespace bv
