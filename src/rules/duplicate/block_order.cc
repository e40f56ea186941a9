#include "rules/duplicate/block_order.h"

#include <algorithm>
#include <numeric>
#include <unordered_map>

#include "common/hash_seed.h"
#include "common/huge_pages.h"
#include "common/parallel.h"

namespace bv {

namespace {

// Path components as sort keys: the root and the dot names are encoded so
// that they sort before every named component.
enum class Part : uint8_t { root, dot, dotdot, named };

struct Component {
  Part part;
  std::string_view name;  // for named components
};

std::vector<Component> components(std::string_view path) {
  std::vector<Component> out;
  size_t i = 0;
  if (!path.empty() && path[0] == '/') out.push_back({Part::root, {}});
  bool first = true;
  while (i <= path.size()) {
    size_t end = path.find('/', i);
    if (end == std::string_view::npos) end = path.size();
    std::string_view name = path.substr(i, end - i);
    if (!name.empty()) {
      bool leading = first && out.empty();
      if (name == ".") {
        if (leading) out.push_back({Part::dot, {}});
      } else if (name == "..") {
        out.push_back({Part::dotdot, {}});
      } else {
        out.push_back({Part::named, name});
      }
      first = false;
    }
    i = end + 1;
  }
  return out;
}

std::strong_ordering compare_components(const std::vector<Component>& a,
                                        const std::vector<Component>& b) {
  size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    if (auto c = a[i].part <=> b[i].part; c != 0) return c;
    if (auto c = a[i].name <=> b[i].name; c != 0) return c;
  }
  return a.size() <=> b.size();
}

}  // namespace

std::strong_ordering compare_paths(std::string_view a, std::string_view b) {
  return compare_components(components(a), components(b));
}

std::strong_ordering compare_blocks(const ProseBlock& a, const ProseBlock& b) {
  if (auto c = compare_paths(a.path, b.path); c != 0) return c;
  if (auto c = a.first_line <=> b.first_line; c != 0) return c;
  if (auto c = a.last_line <=> b.last_line; c != 0) return c;
  if (auto c = a.kind <=> b.kind; c != 0) return c;
  return std::string_view(a.comparison_words) <=> std::string_view(b.comparison_words);
}

std::vector<uint32_t> block_order_ranks(const std::vector<const ProseBlock*>& blocks) {
  // Blocks of one file share its path: rank the distinct paths once.
  std::unordered_map<std::string_view, uint32_t, TextHash> path_ids;
  std::vector<std::string_view> paths;
  std::vector<uint32_t> path_of = huge_vector<uint32_t>(blocks.size());
  for (size_t i = 0; i < blocks.size(); ++i) {
    auto [it, added] = path_ids.try_emplace(blocks[i]->path, static_cast<uint32_t>(paths.size()));
    if (added) paths.push_back(blocks[i]->path);
    path_of[i] = it->second;
  }
  // Each path split into components, on threads of their own for many.
  std::vector<std::vector<Component>> parts(paths.size());
  constexpr uint64_t kPathsPerThread = 2048;
  const size_t path_ranges = ranges_for(paths.size(), kPathsPerThread);
  parallel_for(path_ranges, [&](size_t r) {
    for (size_t i = paths.size() * r / path_ranges; i < paths.size() * (r + 1) / path_ranges; ++i)
      parts[i] = components(paths[i]);
  });
  std::vector<uint32_t> by_path(paths.size());
  std::iota(by_path.begin(), by_path.end(), 0u);
  // Paths come from the walk nearly always in this order already, which one
  // pass confirms.
  const auto path_less = [&](uint32_t x, uint32_t y) {
    return compare_components(parts[x], parts[y]) < 0;
  };
  if (!std::is_sorted(by_path.begin(), by_path.end(), path_less)) parallel_sort(by_path, path_less);
  // Paths spelt differently with the same components ("a//b", "a/b") share
  // a rank.
  std::vector<uint32_t> path_rank(paths.size());
  for (size_t k = 0, rank = 0; k < by_path.size(); ++k) {
    if (k > 0 && compare_components(parts[by_path[k - 1]], parts[by_path[k]]) != 0) ++rank;
    path_rank[by_path[k]] = static_cast<uint32_t>(rank);
  }

  // The first four keys packed into two integers, so that sorting compares
  // the blocks themselves only when those are equal.
  struct Keyed {
    uint64_t place;  // path rank, first line
    uint64_t lines;  // last line, kind
    uint32_t block;
  };
  std::vector<Keyed> order = huge_vector<Keyed>(blocks.size());
  for (uint32_t i = 0; i < blocks.size(); ++i) {
    const ProseBlock& b = *blocks[i];
    order[i] = {uint64_t(path_rank[path_of[i]]) << 32 | b.first_line,
                uint64_t(b.last_line) << 8 | static_cast<uint8_t>(b.kind), i};
  }
  auto compare = [&](const Keyed& x, const Keyed& y) {
    if (auto c = x.place <=> y.place; c != 0) return c;
    if (auto c = x.lines <=> y.lines; c != 0) return c;
    return std::string_view(blocks[x.block]->comparison_words) <=>
           std::string_view(blocks[y.block]->comparison_words);
  };
  const auto less = [&](const Keyed& x, const Keyed& y) { return compare(x, y) < 0; };
  if (!std::is_sorted(order.begin(), order.end(), less)) parallel_sort(order, less);
  std::vector<uint32_t> ranks = huge_vector<uint32_t>(blocks.size());
  for (size_t k = 0, rank = 0; k < order.size(); ++k) {
    if (k > 0 && compare(order[k - 1], order[k]) != 0) ++rank;
    ranks[order[k].block] = static_cast<uint32_t>(rank);
  }
  return ranks;
}

}  // namespace bv
