// For tests: whether memory of this process was asked for huge pages, as the
// kernel reports it in /proc/self/smaps.
#pragma once

#include <sys/mman.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

namespace bv {

// Whether advice given here shows in /proc/self/smaps: a mapping of this
// probe's own, advised, must show it. qemu-user, which runs the tests of a
// cross build, takes madvise and passes nothing on to the kernel.
inline bool huge_page_advice_shows() {
  static const bool shows = [] {
    constexpr size_t kBytes = size_t(4) << 20;
    void* p = mmap(nullptr, kBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) return false;
    const bool advised = madvise(p, kBytes, MADV_HUGEPAGE) == 0;
    std::ifstream smaps("/proc/self/smaps");
    bool inside = false, seen = false;
    const uintptr_t at = reinterpret_cast<uintptr_t>(p);
    for (std::string line; advised && !seen && std::getline(smaps, line);) {
      unsigned long long begin = 0, end = 0;
      if (std::sscanf(line.c_str(), "%llx-%llx ", &begin, &end) == 2)
        inside = begin <= at && at < end;
      else if (inside && line.rfind("VmFlags:", 0) == 0)
        seen = line.find(" hg") != std::string::npos;
    }
    munmap(p, kBytes);
    return seen;
  }();
  return shows;
}

// Whether the mapping that holds `p` carries the huge-page advice ("hg"
// among its VmFlags); none where the kernel does not say (no /proc, no
// transparent huge pages, or advice that does not reach it).
inline std::optional<bool> asked_for_huge_pages(const void* p) {
  std::ifstream enabled("/sys/kernel/mm/transparent_hugepage/enabled");
  std::ifstream smaps("/proc/self/smaps");
  if (!enabled || !smaps || !huge_page_advice_shows()) return std::nullopt;
  const uintptr_t at = reinterpret_cast<uintptr_t>(p);
  bool inside = false;
  std::string line;
  while (std::getline(smaps, line)) {
    unsigned long long begin = 0, end = 0;
    // A mapping's first line is its address range; the lines after it are
    // named fields, none of which reads as a range.
    if (std::sscanf(line.c_str(), "%llx-%llx ", &begin, &end) == 2) {
      inside = begin <= at && at < end;
      continue;
    }
    if (inside && line.rfind("VmFlags:", 0) == 0) {
      std::istringstream flags(line.substr(8));
      for (std::string flag; flags >> flag;)
        if (flag == "hg") return true;
      return false;
    }
  }
  return std::nullopt;
}

}  // namespace bv
