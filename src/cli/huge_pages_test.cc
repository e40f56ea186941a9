#include "cli/huge_pages.h"

#include <gtest/gtest.h>

namespace bv {
namespace {

TEST(HugePageTunables, AddedOnceAndNeverOverTheUsersChoice) {
  struct Case {
    const char* current;
    bool on_request;
    std::optional<std::string> want;
  } cases[] = {
      {nullptr, true, "glibc.malloc.hugetlb=1"},
      {"", true, "glibc.malloc.hugetlb=1"},
      {"glibc.malloc.arena_max=2", true, "glibc.malloc.arena_max=2:glibc.malloc.hugetlb=1"},
      // The second run, and a user who chose otherwise.
      {"glibc.malloc.hugetlb=1", true, std::nullopt},
      {"glibc.malloc.arena_max=2:glibc.malloc.hugetlb=0", true, std::nullopt},
      // Huge pages always given, or never: nothing to gain.
      {nullptr, false, std::nullopt},
      {"glibc.malloc.arena_max=2", false, std::nullopt},
  };
  for (const Case& c : cases)
    EXPECT_EQ(huge_page_tunables(c.current, c.on_request), c.want)
        << (c.current ? c.current : "(unset)") << " " << c.on_request;
}

}  // namespace
}  // namespace bv
