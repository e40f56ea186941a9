#include <csignal>
#include <string>
#include <vector>

#include "cli/driver.h"
#include "cli/huge_pages.h"

int main(int argc, char** argv) {
  bv::rerun_with_huge_pages(argv);
  bv::grow_heaps_in_large_steps();
  // A reader that goes away must not kill the process: writes then fail with
  // EPIPE, which the driver turns into a quiet exit.
  std::signal(SIGPIPE, SIG_IGN);
  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  return bv::run(args);
}
