// Storage for the many short texts a run keeps: block paths and comparison
// words, appended one after another into large chunks.
#pragma once

#include <cstddef>
#include <memory>
#include <string_view>
#include <vector>

#include "common/huge_pages.h"

namespace bv {

// Texts appended here never move: a view returned by `append` stays valid as
// long as the arena, or the arena it was moved into, lives. Nothing is freed
// before the whole arena is.
class TextArena {
 public:
  TextArena() = default;
  TextArena(TextArena&&) = default;
  TextArena& operator=(TextArena&&) = default;

  // A copy of `text` in the arena (empty texts take no storage).
  std::string_view append(std::string_view text);

  // Takes over the storage of `other`, whose views stay valid; `other` is
  // left empty.
  void absorb(TextArena&& other);

  // Bytes held in chunks, used or not.
  size_t capacity() const { return capacity_; }

 private:
  // The first chunks come from malloc, so that a small run stays small;
  // once the arena is large, from huge-page buffers of its own.
  std::vector<std::unique_ptr<char[]>> chunks_;
  std::vector<HugeBuffer> huge_chunks_;
  char* free_ = nullptr;  // the unused end of the newest chunk
  size_t left_ = 0;
  size_t capacity_ = 0;
};

}  // namespace bv
