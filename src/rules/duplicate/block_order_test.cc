#include "rules/duplicate/block_order.h"

#include <gtest/gtest.h>

#include "common/executor.h"

namespace bv {
namespace {

TEST(ComparePaths, ComponentWise) {
  struct Case {
    const char* a;
    const char* b;
    std::strong_ordering want;
  } cases[] = {
      {"pkg/mod.py", "pkg.py", std::strong_ordering::less},  // prefix "pkg" first
      {"./b.py", "a.py", std::strong_ordering::less},        // "." before names
      {"/x/a.py", "./a.py", std::strong_ordering::less},     // root before "."
      {"./a.py", "../a.py", std::strong_ordering::less},     // "." before ".."
      {"../z.py", "a.py", std::strong_ordering::less},       // ".." before names
      {"a//b.py", "a/b.py", std::strong_ordering::equal},    // empty components
      {"a/./b.py", "a/b.py", std::strong_ordering::equal},   // inner "."
      {"a/b/", "a/b", std::strong_ordering::equal},
      {"/./a.py", "/a.py", std::strong_ordering::equal},  // "." after the root
      {"a", "a/b", std::strong_ordering::less},
      {"B.py", "a.py", std::strong_ordering::less},  // bytes
      {"a.py", "a/b.py", std::strong_ordering::greater},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(compare_paths(c.a, c.b), c.want) << c.a << " vs " << c.b;
    EXPECT_EQ(compare_paths(c.b, c.a), 0 <=> c.want) << c.b << " vs " << c.a;
  }
}

// `path` and `text` outlive the block: literals.
ProseBlock at(std::string_view path, uint32_t first, uint32_t last, ProseKind kind,
              std::string_view text) {
  ProseBlock b;
  b.path = path;
  b.first_line = first;
  b.last_line = last;
  b.kind = kind;
  b.comparison_words = text;
  return b;
}

TEST(BlockOrder, KeysInTurnAndRanksAgree) {
  // In block order; [1] and [2] are one place spelt two ways.
  std::vector<ProseBlock> sorted = {
      at("./pkg.py", 2, 4, ProseKind::comment, "b"),
      at("pkg/mod.py", 9, 9, ProseKind::comment, "z"),
      at("pkg//./mod.py", 9, 9, ProseKind::comment, "z"),
      at("pkg.py", 1, 5, ProseKind::comment, "b"),
      at("pkg.py", 2, 3, ProseKind::comment, "a"),
      at("pkg.py", 2, 4, ProseKind::docstring, "b"),
      at("pkg.py", 2, 4, ProseKind::comment, "a"),
      at("pkg.py", 2, 4, ProseKind::comment, "b"),
  };
  for (size_t i = 0; i + 1 < sorted.size(); ++i)
    EXPECT_EQ(compare_blocks(sorted[i], sorted[i + 1]),
              i == 1 ? std::strong_ordering::equal : std::strong_ordering::less)
        << i;

  std::vector<const ProseBlock*> shuffled;
  for (size_t i : {3, 7, 0, 6, 1, 5, 2, 4}) shuffled.push_back(&sorted[i]);
  // Sorted in pieces merged together, with the equal pair split apart or
  // not, the ranks are the same.
  for (unsigned threads : {1u, 2u, 3u, 8u}) {
    const ScopedExecutor pool(threads);
    std::vector<uint32_t> ranks = block_order_ranks(shuffled);
    for (size_t x = 0; x < shuffled.size(); ++x)
      for (size_t y = 0; y < shuffled.size(); ++y)
        EXPECT_EQ(ranks[x] <=> ranks[y], compare_blocks(*shuffled[x], *shuffled[y]))
            << x << "," << y << ", " << threads << " threads";
  }
}

}  // namespace
}  // namespace bv
