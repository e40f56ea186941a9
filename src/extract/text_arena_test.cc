#include "extract/text_arena.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/huge_pages_probe.h"

namespace bv {
namespace {

// Views from small chunks, large ones and texts with storage of their own
// all stay valid, also once one arena has taken over another's storage.
TEST(TextArena, ViewsStayValidAcrossChunksAndArenas) {
  struct Kept {
    std::string text;
    std::string_view view;
  };
  std::vector<Kept> kept;
  TextArena whole, other;
  size_t appended = 0;
  for (size_t i = 0; appended < (size_t(12) << 20); ++i) {
    std::string text = i % 1000 == 999 ? std::string(100000 + i, char('a' + i % 26))
                                       : fmt::format("text {} of the arena", i);
    TextArena& to = i % 5 == 0 ? other : whole;
    appended += text.size();
    const std::string_view view = to.append(text);
    kept.push_back({std::move(text), view});
  }
  EXPECT_TRUE(whole.append("").empty());
  const size_t capacity = whole.capacity() + other.capacity();
  whole.absorb(std::move(other));
  EXPECT_EQ(other.capacity(), 0u);
  EXPECT_EQ(whole.capacity(), capacity);
  // An arena wastes little: the unused end of a chunk per arena at most.
  EXPECT_LE(capacity, appended + 2 * ((size_t(4) << 20) + (size_t(512) << 10)));
  for (const Kept& k : kept) ASSERT_EQ(k.view, k.text);
}

// A run with much prose writes it once into the arena: past the first few
// chunks, the arena's memory is asked for huge pages, so that it faults a
// huge page at a time.
TEST(TextArena, ALargeArenaAsksForHugePages) {
  TextArena arena;
  std::string_view last;
  const std::string line(100, 'w');
  for (size_t bytes = 0; bytes < (size_t(16) << 20); bytes += line.size())
    last = arena.append(line);
  const auto asked = asked_for_huge_pages(last.data());
  if (!asked) GTEST_SKIP() << "the kernel does not tell huge-page advice";
  EXPECT_TRUE(*asked);
  // A small arena stays in ordinary memory: a short run is not made to
  // fault whole huge pages.
  TextArena small;
  small.append("a few words");
  EXPECT_LE(small.capacity(), size_t(256) << 10);
}

}  // namespace
}  // namespace bv
