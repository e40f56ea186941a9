// The comment tokens of a parsed text, kept compactly.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string_view>
#include <vector>

#include "common/types.h"

namespace bv::python {

// The range of the comment token that starts at `start` of `text`: up to the
// first `\n` or `\r` after it, or the end of the text.
TextRange comment_range(std::string_view text, uint32_t start);

// The comment tokens of one text, in source order. A comment runs from its
// `#` to the end of its physical line, so its start alone places it; each
// start is kept as its distance from the one before, seven bits to a byte.
// Two comments stand at least two bytes apart (`#` and a line break), so the
// list takes at most half the size of its text, and one byte a comment for
// the comment lines of ordinary files. Storage is reused after clear().
class CommentList {
 public:
  // Where the list stood at one point, to go back to.
  struct Mark {
    size_t bytes = 0;
    size_t count = 0;
    uint32_t last = 0;
  };

  void clear() {
    code_.clear();
    count_ = 0;
    last_ = 0;
  }
  bool empty() const { return count_ == 0; }
  size_t size() const { return count_; }

  // Adds the comment that starts at `start`, after the last one's start.
  void push_back(uint32_t start) {
    uint32_t gap = start - last_;
    while (gap >= 0x80) {
      code_.push_back(static_cast<uint8_t>(gap | 0x80));
      gap >>= 7;
    }
    code_.push_back(static_cast<uint8_t>(gap));
    last_ = start;
    ++count_;
  }

  Mark mark() const { return {code_.size(), count_, last_}; }
  // Drops the comments added since `mark` was taken.
  void truncate(const Mark& mark) {
    code_.resize(mark.bytes);
    count_ = mark.count;
    last_ = mark.last;
  }

  // The comments' starts, in source order.
  class StartIterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = uint32_t;
    using difference_type = std::ptrdiff_t;
    using pointer = const uint32_t*;
    using reference = uint32_t;

    StartIterator() = default;
    uint32_t operator*() const { return start_; }
    StartIterator& operator++() {
      at_ = next_;
      decode();
      return *this;
    }
    StartIterator operator++(int) {
      StartIterator old = *this;
      ++*this;
      return old;
    }
    friend bool operator==(const StartIterator& a, const StartIterator& b) {
      return a.at_ == b.at_;
    }

   private:
    friend class CommentList;
    StartIterator(const uint8_t* at, const uint8_t* end) : at_(at), end_(end) { decode(); }
    void decode() {
      if (at_ == end_) return;
      uint32_t gap = 0;
      int shift = 0;
      next_ = at_;
      while (*next_ & 0x80) {
        gap |= uint32_t(*next_++ & 0x7F) << shift;
        shift += 7;
      }
      gap |= uint32_t(*next_++) << shift;
      start_ += gap;
    }
    const uint8_t* at_ = nullptr;
    const uint8_t* next_ = nullptr;
    const uint8_t* end_ = nullptr;
    uint32_t start_ = 0;
  };

  StartIterator begin() const { return {code_.data(), code_.data() + code_.size()}; }
  StartIterator end() const {
    const uint8_t* e = code_.data() + code_.size();
    return {e, e};
  }

  // The comments' ranges in `text`, the text they were found in.
  class Ranges {
   public:
    class Iterator {
     public:
      using iterator_category = std::forward_iterator_tag;
      using value_type = TextRange;
      using difference_type = std::ptrdiff_t;
      using pointer = const TextRange*;
      using reference = TextRange;

      Iterator() = default;
      Iterator(StartIterator at, std::string_view text) : at_(at), text_(text) {}
      TextRange operator*() const { return comment_range(text_, *at_); }
      Iterator& operator++() {
        ++at_;
        return *this;
      }
      Iterator operator++(int) {
        Iterator old = *this;
        ++at_;
        return old;
      }
      friend bool operator==(const Iterator& a, const Iterator& b) { return a.at_ == b.at_; }

     private:
      StartIterator at_;
      std::string_view text_;
    };

    Ranges(const CommentList& list, std::string_view text) : list_(&list), text_(text) {}
    Iterator begin() const { return {list_->begin(), text_}; }
    Iterator end() const { return {list_->end(), text_}; }

   private:
    const CommentList* list_;
    std::string_view text_;
  };

  Ranges ranges(std::string_view text) const { return {*this, text}; }

  // Bytes of storage held, for measuring.
  size_t capacity_bytes() const { return code_.capacity(); }

 private:
  std::vector<uint8_t> code_;
  size_t count_ = 0;
  uint32_t last_ = 0;
};

}  // namespace bv::python
