#include "extract/text_arena.h"

#include <cstring>
#include <iterator>

namespace bv {
namespace {

// Chunks are large enough that a run of small files makes few of them; a
// text of more than an eighth of one gets storage of its own, so at most an
// eighth of a chunk is left unused when the next one starts.
constexpr size_t kChunkBytes = size_t(256) << 10;
constexpr size_t kOwnStorageBytes = kChunkBytes / 8;
// An arena that already holds this much takes its next chunks of
// kHugeChunkBytes with huge pages: a run with much prose writes each byte of
// it once, and a fault per 4 KiB page then costs more than the writing.
constexpr size_t kSmallChunksUpTo = size_t(512) << 10;
constexpr size_t kHugeChunkBytes = size_t(4) << 20;

}  // namespace

std::string_view TextArena::append(std::string_view text) {
  if (text.empty()) return {};
  char* at;
  if (text.size() > kOwnStorageBytes) {
    // The free end of the newest chunk stays where it is, for the next
    // small text.
    chunks_.push_back(std::make_unique_for_overwrite<char[]>(text.size()));
    at = chunks_.back().get();
    capacity_ += text.size();
  } else {
    if (text.size() > left_) {
      if (capacity_ < kSmallChunksUpTo) {
        chunks_.push_back(std::make_unique_for_overwrite<char[]>(kChunkBytes));
        free_ = chunks_.back().get();
        left_ = kChunkBytes;
      } else {
        free_ = huge_chunks_.emplace_back(kHugeChunkBytes).data();
        left_ = huge_chunks_.back().size();
      }
      capacity_ += left_;
    }
    at = free_;
    free_ += text.size();
    left_ -= text.size();
  }
  std::memcpy(at, text.data(), text.size());
  return {at, text.size()};
}

// NOLINTNEXTLINE(cppcoreguidelines-rvalue-reference-param-not-moved): moved chunk by chunk.
void TextArena::absorb(TextArena&& other) {
  chunks_.insert(chunks_.end(), std::make_move_iterator(other.chunks_.begin()),
                 std::make_move_iterator(other.chunks_.end()));
  huge_chunks_.insert(huge_chunks_.end(), std::make_move_iterator(other.huge_chunks_.begin()),
                      std::make_move_iterator(other.huge_chunks_.end()));
  capacity_ += other.capacity_;
  other = TextArena{};
}

}  // namespace bv
