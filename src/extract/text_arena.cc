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
      chunks_.push_back(std::make_unique_for_overwrite<char[]>(kChunkBytes));
      free_ = chunks_.back().get();
      left_ = kChunkBytes;
      capacity_ += kChunkBytes;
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
  capacity_ += other.capacity_;
  other = TextArena{};
}

}  // namespace bv
