/*
 * Builds prose blocks for measuring the duplicate rule. Words are syllable spellings of ranks
 * drawn from a Zipf distribution. Each block is a fresh run of such words, a verbatim copy of an
 * earlier block's words, or a near copy with about one word in twelve edited. Blocks fill files of
 * blocks_per_file each under generated paths, take consecutive line ranges, and keep their paths
 * and words in the given arena.
 */
#include "rules/duplicate/synthetic.h"

#include <algorithm>
#include <cmath>
#include <random>
#include <string>

#include <fmt/format.h>

#include "rules/duplicate/for_each_word.h"

namespace bv {

namespace {

// A pronounceable word for each rank, shorter for the frequent ones.
std::string make_word(size_t rank) {
  // Base-16 digits of the rank, lowest first, one two-letter syllable each: 0 is ka and 17 is
  // lolo. The do-while gives rank 0 a syllable.
  static const char* const syllables[] = {"ka", "lo", "mi", "ne", "su", "ta", "ri", "po",
                                          "de", "fa", "gu", "ho", "ji", "be", "vo", "ze"};
  std::string w;
  size_t n = rank;
  do {
    w += syllables[n % 16];
    n /= 16;
  } while (n > 0);
  return w;
}

class Zipf {
 public:
  Zipf(size_t n, double s) : cdf_(n) {
    double sum = 0;
    // Cumulative weights 1/(k+1)^s, then normalised: with n = 2 and s = 1 this gives {2/3, 1}.
    for (size_t k = 0; k < n; ++k) cdf_[k] = sum += 1.0 / std::pow(double(k + 1), s);
    for (double& c : cdf_) c /= sum;
  }
  size_t operator()(std::mt19937_64& rng) const {
    double u = std::uniform_real_distribution<double>(0, 1)(rng);
    // The first rank whose cumulative share reaches u; min covers a last share rounded just below
    // u.
    return std::min(cdf_.size() - 1,
                    size_t(std::lower_bound(cdf_.begin(), cdf_.end(), u) - cdf_.begin()));
  }

 private:
  std::vector<double> cdf_;
};

}  // namespace

std::vector<ProseBlock> synthetic_blocks(const SyntheticShape& shape, TextArena& text) {
  std::mt19937_64 rng(shape.seed);
  auto chance = [&](double p) { return std::uniform_real_distribution<double>(0, 1)(rng) < p; };
  auto below = [&](size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(rng); };
  Zipf zipf(shape.vocabulary, shape.zipf_exponent);
  std::vector<std::string> words(shape.vocabulary);
  for (size_t k = 0; k < words.size(); ++k) words[k] = make_word(k);
  // A geometric draw with p = 1/(mean - 7) averages mean - 8, so 8 plus it averages mean_words: 28
  // gives p = 1/21 and a mean of 20. The floor of 9 keeps p at most one half.
  std::geometric_distribution<size_t> extra(1.0 /
                                            double(std::max<size_t>(shape.mean_words, 9) - 7));

  std::vector<ProseBlock> blocks;
  blocks.reserve(shape.blocks);
  std::string_view path;
  uint32_t line = 1;
  std::vector<std::string_view> w;
  for (size_t i = 0; i < shape.blocks; ++i) {
    if (i % shape.blocks_per_file == 0) {
      size_t file = i / shape.blocks_per_file;
      path = text.append(fmt::format("src/pkg{}/mod{}.py", file / 40, file));
      line = 1;
    }
    ProseBlock b;
    b.path = path;
    b.kind = chance(0.4) ? ProseKind::docstring : ProseKind::comment;
    // The first block has nothing to copy.
    bool exact = i > 0 && chance(shape.exact_copies);
    bool near = !exact && i > 0 && chance(shape.near_copies);
    if (exact || near) {
      const ProseBlock& from = blocks[below(blocks.size())];
      b.comparison_words = from.comparison_words;
      if (near) {
        w.clear();
        for_each_word(from.comparison_words, [&](std::string_view s) { w.push_back(s); });
        std::string near_text;
        for (const std::string_view word : w) {
          // 0 drops the word, 1 replaces it, and 2 keeps it and adds one after: three edits in 36.
          size_t edit = below(36);  // about one word in twelve: change, drop or add
          if (edit == 0) continue;
          if (!near_text.empty()) near_text += ' ';
          near_text += edit == 1 ? std::string_view(words[zipf(rng)]) : word;
          if (edit == 2) (near_text += ' ') += words[zipf(rng)];
        }
        // The edit is kept only with eight words or more; otherwise the block stays an exact copy.
        if (std::count(near_text.begin(), near_text.end(), ' ') >= 7)
          b.comparison_words = text.append(near_text);
      }
    } else {
      size_t n = 8 + std::min<size_t>(extra(rng), 400);
      std::string fresh;
      for (size_t k = 0; k < n; ++k) {
        if (k) fresh += ' ';
        fresh += words[zipf(rng)];
      }
      b.comparison_words = text.append(fresh);
    }
    size_t n = size_t(std::count(b.comparison_words.begin(), b.comparison_words.end(), ' ')) + 1;
    b.set_word_count(n);
    b.first_line = line;
    b.last_line = line + 1 + static_cast<uint32_t>(n / 10);
    line = b.last_line + 2;
    blocks.push_back(std::move(b));
  }
  return blocks;
}

}  // namespace bv
