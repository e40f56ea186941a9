// For tests: whether memory of this process was asked for huge pages, as the
// kernel reports it in /proc/self/smaps.
#pragma once

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

namespace bv {

// Whether the mapping that holds `p` carries the huge-page advice ("hg"
// among its VmFlags); none where the kernel does not say (no /proc, no
// transparent huge pages).
inline std::optional<bool> asked_for_huge_pages(const void* p) {
  std::ifstream enabled("/sys/kernel/mm/transparent_hugepage/enabled");
  std::ifstream smaps("/proc/self/smaps");
  if (!enabled || !smaps) return std::nullopt;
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
