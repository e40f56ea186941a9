// Memory taken by the per-line structures of extraction, for texts of very
// many short lines: every allocation of this test program is counted.
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <new>
#include <string>

#include <gtest/gtest.h>

#include "common/executor.h"
#include "extract/clean.h"
#include "extract/line_index.h"
#include "extract/prose.h"

namespace {

std::atomic<size_t> live{0}, peak{0};

// Each block carries its size ahead of what the caller gets.
constexpr size_t kHeader = alignof(std::max_align_t);

void* counted_new(size_t size) {
  void* p = std::malloc(size + kHeader);
  if (!p) throw std::bad_alloc();
  *static_cast<size_t*>(p) = size;
  const size_t now = live += size;
  for (size_t top = peak; now > top && !peak.compare_exchange_weak(top, now);) {
  }
  return static_cast<char*>(p) + kHeader;
}

void counted_delete(void* q) noexcept {
  if (!q) return;
  void* p = static_cast<char*>(q) - kHeader;
  live -= *static_cast<size_t*>(p);
  std::free(p);
}

// The most bytes held at once while `f` runs, beyond what was held before.
template <class F>
size_t peak_while(F&& f) {
  const size_t before = live;
  peak = before;
  f();
  return peak - before;
}

}  // namespace

void* operator new(size_t size) { return counted_new(size); }
void* operator new[](size_t size) { return counted_new(size); }
void operator delete(void* p) noexcept { counted_delete(p); }
void operator delete[](void* p) noexcept { counted_delete(p); }
void operator delete(void* p, size_t) noexcept { counted_delete(p); }
void operator delete[](void* p, size_t) noexcept { counted_delete(p); }
// The library's temporary buffers (std::stable_sort's) ask without throwing.
void* operator new(size_t size, const std::nothrow_t&) noexcept {
  try {
    return counted_new(size);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
void* operator new[](size_t size, const std::nothrow_t& tag) noexcept {
  return operator new(size, tag);
}
void operator delete(void* p, const std::nothrow_t&) noexcept { counted_delete(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { counted_delete(p); }

namespace bv {
namespace {

// Texts of nothing but breaks and of `#` lines, the shortest lines there are,
// and an ordinary one for scale.
std::vector<std::pair<const char*, std::string>> short_line_texts(size_t size) {
  std::string hashes;
  while (hashes.size() < size) hashes += "#\n";
  std::string crlf;
  while (crlf.size() < size) crlf += "\r\n";
  std::string prose;
  while (prose.size() < size) prose += "    Some words of an ordinary docstring line.\n";
  return {{"breaks", std::string(size, '\n')},
          {"hashes", hashes},
          {"crlf", crlf},
          {"lone cr", std::string(size, '\r')},
          {"prose", prose}};
}

constexpr size_t kSize = 1 << 20;

TEST(ExtractMemory, LineIndexTakesLessThanTheText) {
  for (const auto& [name, text] : short_line_texts(kSize)) {
    LineIndex index;
    const size_t used = peak_while([&] { index.assign(text); });
    EXPECT_LE(used, text.size()) << name;
    // The lines are all there.
    EXPECT_EQ(index.line_of(uint32_t(text.size())), index.line_count()) << name;
  }
}

TEST(ExtractMemory, CleaningTakesOneCopyOfTheText) {
  for (const auto& [name, text] : short_line_texts(kSize)) {
    std::string out;
    const size_t used = peak_while([&] { clean_for_comparison(text, out); });
    EXPECT_LE(used, 2 * text.size()) << name;
  }
}

// A file of nothing but comment lines is one comment block of very many
// comments; extracting it, the file's own text included, takes at most three
// times the file, however short its lines.
TEST(ExtractMemory, CommentLinesTakeAtMostThreeTimesTheFile) {
  namespace fs = std::filesystem;
  const fs::path dir =
      fs::temp_directory_path() / ("bv_extract_memory_test_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const std::pair<const char*, std::string_view> lines[] = {{"hashes", "#\n"},
                                                            {"hashes crlf", "#\r\n"},
                                                            {"short words", "# a\n"},
                                                            {"indented", "  #\n"},
                                                            {"marker-like", "# x\n"}};
  for (const auto& [name, line] : lines) {
    std::string text;
    while (text.size() < kSize) text += line;
    const std::string path = (dir / "comments.py").string();
    std::ofstream(path, std::ios::binary) << text;
    size_t blocks = 0;
    const ScopedExecutor pool(1);
    const size_t used = peak_while([&] {
      ExtractionResult result = extract_prose({path});
      blocks = result.blocks.size();
    });
    EXPECT_EQ(blocks, 1u) << name;
    EXPECT_LE(used, 3 * text.size()) << name;
  }
  fs::remove_all(dir);
}

}  // namespace
}  // namespace bv
