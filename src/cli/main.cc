#include <csignal>
#include <new>
#include <string>
#include <vector>

#include "cli/driver.h"
#include "cli/huge_pages.h"
#include "cli/output.h"

int main(int argc, char** argv) {
  bv::rerun_with_huge_pages(argv);
  bv::grow_heaps_in_large_steps();
  // A reader that goes away must not kill the process: writes then fail with
  // EPIPE, which the driver turns into a quiet exit.
  std::signal(SIGPIPE, SIG_IGN);
  // Nor may a file-size limit: a write past it then fails with EFBIG and is
  // reported like a full disk.
  std::signal(SIGXFSZ, SIG_IGN);
  try {
    std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    return bv::run(args);
  } catch (const std::bad_alloc&) {
    // Out of memory outside the measuring of one file, which skips just that
    // file. Everything the run held is given back by now; the message is a
    // literal, written without allocating.
    (void)bv::write_stderr("error: out of memory\n");
    return 2;
  }
}
