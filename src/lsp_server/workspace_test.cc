#include "lsp_server/workspace.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "lsp_server/test_tree.h"

namespace bv::lsp {
namespace {

namespace fs = std::filesystem;

// A finding as text: code, place, message and every place of a cluster.
std::string render(const Finding& f) {
  std::string out = std::string(rule_code_text(f.code)) + " " + finding_message(f);
  if (const ClusterDetail* c = f.cluster())
    for (const Location& at : c->locations) out += " | " + display_location(at);
  return out;
}

// The findings of a snapshot as check_blocks makes them over all its blocks
// in file order, checked against the snapshot's own: in all, per file (in
// the order published) and the codes that silence each block.
// Returns the number of BVR003 findings.
size_t expect_same_as_a_full_check(const Snapshot& snapshot, const std::string& context) {
  std::vector<ProseBlock> blocks;
  for (const auto& view : snapshot.files)
    blocks.insert(blocks.end(), view->measured->blocks.begin(), view->measured->blocks.end());
  std::vector<CodeSet> silence;
  const std::vector<Finding> expected = check_blocks(blocks, snapshot.config, &silence);

  // Every finding once, in reporting order.
  std::vector<std::string> want, got;
  for (const Finding& f : expected) want.push_back(render(f));
  std::vector<FileFindings> per_file;
  std::vector<const Finding*> all;
  std::set<const Finding*> clusters;
  for (const auto& view : snapshot.files) {
    per_file.push_back(snapshot.findings_in(*view));
    for (const FileFindings::Entry& e : per_file.back().entries)
      if (!e.finding->cluster() || clusters.insert(e.finding).second) all.push_back(e.finding);
  }
  std::stable_sort(all.begin(), all.end(),
                   [](const Finding* a, const Finding* b) { return finding_before(*a, *b); });
  for (const Finding* f : all) got.push_back(render(*f));
  EXPECT_EQ(got, want) << context;
  if (got != want) return 0;

  // Per file, each finding and place as the diagnostics list them.
  for (size_t k = 0; k < snapshot.files.size(); ++k) {
    const std::string_view path = snapshot.files[k]->measured->path;
    std::vector<std::string> file_want, file_got;
    for (const Finding& f : expected) {
      if (const ClusterDetail* c = f.cluster()) {
        for (size_t p = 0; p < c->locations.size(); ++p)
          if (c->locations[p].path == path)
            file_want.push_back(render(f) + " @" + std::to_string(p));
      } else if (f.location.path == path) {
        file_want.push_back(render(f) + " @0");
      }
    }
    for (const FileFindings::Entry& e : per_file[k].entries)
      file_got.push_back(render(*e.finding) + " @" + std::to_string(e.place));
    EXPECT_EQ(file_got, file_want) << context << " in " << path;
  }

  size_t at = 0;
  for (const auto& view : snapshot.files)
    for (size_t i = 0; i < view->measured->blocks.size(); ++i, ++at)
      EXPECT_EQ(snapshot.silence(*view, i), silence[at]) << context << " block " << at;
  return clusters.size();
}

// Random Python files of docstrings and comment blocks whose texts come
// from a few families of near copies, so that clusters form across files,
// grow, split and join, with identical texts among them.
class Generator {
 public:
  explicit Generator(uint32_t seed) : random_(seed) {
    const char* words[] = {"reads",    "the",       "configuration", "file",   "from",
                           "disk",     "validates", "every",         "key",    "merges",
                           "defaults", "and",       "returns",       "result", "to",
                           "caller",   "when",      "done"};
    for (int family = 0; family < 6; ++family) {
      std::vector<std::string> base;
      base.reserve(14);
      for (int w = 0; w < 14; ++w) base.emplace_back(words[pick(std::size(words))]);
      families_.push_back(base);
    }
  }

  size_t pick(size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(random_); }
  bool chance(int percent) { return int(pick(100)) < percent; }

  // A text of a family, or a variant one or two words away from it.
  std::string text() {
    std::vector<std::string> words = families_[pick(families_.size())];
    const int changes = int(pick(3));
    for (int c = 0; c < changes; ++c) {
      switch (pick(3)) {
        case 0: words.back() = "tail" + std::to_string(pick(4)); break;
        case 1: words.push_back("more" + std::to_string(pick(4))); break;
        default: words[pick(words.size())] = "odd" + std::to_string(pick(3)); break;
      }
    }
    std::string out;
    for (const std::string& w : words) out += (out.empty() ? "" : " ") + w;
    return out;
  }

  // One block: a docstring or a comment of two lines, some of them
  // silenced for BVR003, some too long for their limit.
  struct Block {
    bool docstring;
    bool silenced;
    std::string text;
  };
  Block block() {
    Block b{chance(50), chance(10), text()};
    if (chance(8))
      for (int k = 0; k < 30; ++k) b.text += " long" + std::to_string(k);
    return b;
  }

  static std::string source(const std::vector<Block>& blocks) {
    std::string out;
    for (size_t k = 0; k < blocks.size(); ++k) {
      const Block& b = blocks[k];
      const std::string& t = b.text;
      const size_t cut = t.find(' ', t.size() / 2);
      const std::string first = t.substr(0, cut),
                        second = cut == std::string::npos ? "" : t.substr(cut + 1);
      if (b.silenced) out += "# !BVR003\n";
      if (b.docstring)
        out += fmt::format("def f{}():\n    \"\"\"{}\n    {}\"\"\"\n\n", k, first, second);
      else
        out += fmt::format("# {}\n# {}\nx{} = 1\n\n", first, second, k);
    }
    return out;
  }

 private:
  std::mt19937 random_;
  std::vector<std::vector<std::string>> families_;
};

// After any sequence of edits, the folder's findings are those of a full
// check of its blocks: blocks added, removed, altered, copied from another
// file, silenced, files that do not parse, files new to the folder and
// files measured from disk.
TEST(Folder, EditsFindWhatAFullCheckFinds) {
  // Fewer edits under the sanitizers, where each costs more.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  constexpr int kEdits = 150;
#else
  constexpr int kEdits = 400;
#endif
  for (const uint32_t seed : {1u, 2u}) {
    TempTree t;
    Generator g(seed);
    std::vector<std::vector<Generator::Block>> files(24);
    for (size_t f = 0; f < files.size(); ++f) {
      for (size_t n = g.pick(6); n > 0; --n) files[f].push_back(g.block());
      t.write("m" + std::to_string(f) + ".py", Generator::source(files[f]));
    }
    auto folder = Folder::load(t.root());
    ASSERT_TRUE(folder.has_value());
    size_t clusters = expect_same_as_a_full_check(*folder->snapshot(), "loaded");
    for (int edit = 0; edit < kEdits; ++edit) {
      const size_t f = g.pick(files.size() + 1);
      if (f == files.size()) files.emplace_back();  // a new file
      auto& blocks = files[f];
      const std::string name = "m" + std::to_string(f) + ".py";
      std::string what;
      switch (g.pick(7)) {
        case 0:
          blocks.insert(blocks.begin() + ptrdiff_t(g.pick(blocks.size() + 1)), g.block());
          what = "add";
          break;
        case 1:
          if (!blocks.empty()) blocks.erase(blocks.begin() + ptrdiff_t(g.pick(blocks.size())));
          what = "remove";
          break;
        case 2:
          if (!blocks.empty()) blocks[g.pick(blocks.size())].text = g.text();
          what = "alter";
          break;
        case 3: {
          const auto& from = files[g.pick(files.size())];
          if (!from.empty()) blocks.push_back(from[g.pick(from.size())]);
          what = "copy";
          break;
        }
        case 4:
          if (!blocks.empty()) {
            auto& b = blocks[g.pick(blocks.size())];
            b.silenced = !b.silenced;
          }
          what = "silence";
          break;
        case 5: {
          std::string broken = Generator::source(blocks) + "def (:\n";
          folder->measure(t.path(name), &broken, edit);
          what = "broken";
          break;
        }
        default:
          blocks.clear();
          what = "empty";
          break;
      }
      const std::string text = Generator::source(blocks);
      if (g.chance(20)) {
        t.write(name, text);
        folder->measure(t.path(name), nullptr);
        what += " from disk";
      } else {
        folder->measure(t.path(name), &text, edit);
      }
      clusters += expect_same_as_a_full_check(
          *folder->snapshot(), fmt::format("seed {} edit {} {} of {}", seed, edit, what, name));
      if (HasFailure()) return;
    }
    // Clusters were there to be kept, split and joined.
    EXPECT_GT(clusters, size_t(kEdits));
  }
}

// Pairs at exactly 3/4 (seven shingles each, six shared) are found through
// the index of prefixes, in whichever order the hash puts their shingles;
// a pair just below it is not similar.
TEST(ShingleIndex, FindsEveryPairAtTheThreshold) {
  std::mt19937 random(7);
  ShingleIndex index;
  std::vector<ShingleIndex::Entry> entries;
  std::vector<std::string> probes;
  for (uint32_t k = 0; k < 300; ++k) {
    std::string x;
    for (int w = 0; w < 8; ++w) x += fmt::format("w{} ", random() % 1000000);
    const std::string y = x + fmt::format("end{}b", k);
    x += fmt::format("end{}a", k);
    const auto xs = hashed_shingles(x, 99), ys = hashed_shingles(y, 99);
    ASSERT_EQ(xs.size(), 7u);
    EXPECT_TRUE(similar_sets(xs, ys));
    EXPECT_FALSE(similar_sets(xs, hashed_shingles(y + " more", 99)));
    for (size_t i = 0; i < prefix_length(xs.size()); ++i) entries.push_back({xs[i], {k, 0}});
    probes.push_back(y);
  }
  index.assign(std::move(entries), 300);
  for (uint32_t k = 0; k < probes.size(); ++k) {
    const auto ys = hashed_shingles(probes[k], 99);
    bool found = false;
    for (size_t i = 0; i < prefix_length(ys.size()); ++i)
      index.for_each(ys[i], [&](BlockId b) { found = found || b.file == k; });
    EXPECT_TRUE(found) << probes[k];
  }
  // Replacing a file's entries hides those before.
  index.replace_file(3, {});
  const auto ys = hashed_shingles(probes[3], 99);
  for (const uint64_t s : ys) index.for_each(s, [&](BlockId b) { EXPECT_NE(b.file, 3u); });
}

}  // namespace
}  // namespace bv::lsp
