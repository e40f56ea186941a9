#include "cli/huge_pages.h"

#include <malloc.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>

namespace bv {
namespace {

constexpr const char* kTunable = "glibc.malloc.hugetlb";

// Whether the kernel gives huge pages only to memory that asks for them.
bool huge_pages_on_request() {
  std::ifstream mode("/sys/kernel/mm/transparent_hugepage/enabled");
  std::string line;
  return std::getline(mode, line) && line.find("[madvise]") != std::string::npos;
}

}  // namespace

std::optional<std::string> huge_page_tunables(const char* current, bool on_request) {
  // Naming the tunable also marks the second run, which so is the last.
  if (!on_request || (current && std::strstr(current, kTunable))) return std::nullopt;
  std::string value = current && *current ? std::string(current) + ":" : std::string();
  return value + kTunable + "=1";
}

// NOLINTBEGIN(concurrency-mt-unsafe): called first, before any other thread
// starts.
void rerun_with_huge_pages(char** argv) {
  if (argv == nullptr || argv[0] == nullptr) return;
  const char* current = std::getenv("GLIBC_TUNABLES");
  if (current && std::strstr(current, kTunable)) return;  // before reading the kernel's mode
  const std::optional<std::string> value = huge_page_tunables(current, huge_pages_on_request());
  if (!value) return;
  const std::string before = current ? current : "";
  if (::setenv("GLIBC_TUNABLES", value->c_str(), 1) != 0) return;
  ::execv("/proc/self/exe", argv);
  // Not run again (no /proc, say): go on as is.
  if (current)
    ::setenv("GLIBC_TUNABLES", before.c_str(), 1);
  else
    ::unsetenv("GLIBC_TUNABLES");
}

void grow_heaps_in_large_steps() { ::mallopt(M_TOP_PAD, 64 << 20); }
// NOLINTEND(concurrency-mt-unsafe)

}  // namespace bv
