#include "cli/program.h"

#include <sys/resource.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "cli/output.h"

namespace {

// Memory held back from the start and given back at the first allocation
// that fails, so that the exception which reports it (allocated with malloc,
// outside operator new) and the way up to main have room, however little
// the address space left.
constexpr size_t kReserveBytes = 64 << 10;
std::atomic<void*> reserve{nullptr};

void give_back_reserve_and_fail() {
  std::free(reserve.exchange(nullptr));
  throw std::bad_alloc();
}

constexpr std::string_view kOutOfMemory = "error: out of memory\n";

}  // namespace

namespace bv {

int program_main(int argc, char** argv, int (*run)(const std::vector<std::string>& args)) {
  reserve = std::malloc(kReserveBytes);
  if (reserve == nullptr) {
    (void)write_stderr(kOutOfMemory);
    return 2;
  }
  std::set_new_handler(give_back_reserve_and_fail);
  // A reader that goes away must not kill the process: writes then fail with
  // EPIPE, which the driver turns into a quiet exit.
  std::signal(SIGPIPE, SIG_IGN);
  // Nor may a file-size limit: a write past it then fails with EFBIG and is
  // reported like a full disk.
  std::signal(SIGXFSZ, SIG_IGN);
  // Every directory named on the command line keeps its descriptor open
  // for the whole run, so that its files are opened below it: allow as
  // many descriptors as the system lets this process have.
  if (rlimit files{}; ::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
    files.rlim_cur = files.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &files);
  }
  try {
    std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    return run(args);
  } catch (const std::bad_alloc&) {
    // Out of memory outside the measuring of one file (which skips just that
    // file). What the run held is given back by now; the message is written
    // without allocating.
    (void)write_stderr(kOutOfMemory);
    return 2;
  }
}

}  // namespace bv
