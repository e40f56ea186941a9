/*
 * Tests that StackThread gives its body a stack of the requested size and passes the body's
 * exception on through join.
 */
#include "common/thread.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace bv {
namespace {

TEST(StackThread, RunsOnAStackOfTheSizeAsked) {
  for (size_t size : {size_t(1) << 20, size_t(16) << 20}) {
    size_t left = 0;
    auto thread = StackThread::start(size, [&] { left = stack_left(); });
    ASSERT_TRUE(thread.has_value());
    thread->join();
    // More than half the stack is still free when the body starts, and never more than was asked.
    EXPECT_GT(left, size / 2) << size;
    EXPECT_LE(left, size) << size;
  }
  EXPECT_GT(stack_left(), size_t(0));
}

TEST(StackThread, JoinPassesOnTheExceptionTheBodyEndedWith) {
  auto thread = StackThread::start(size_t(1) << 20, [] { throw std::runtime_error("failed"); });
  ASSERT_TRUE(thread.has_value());
  EXPECT_THROW(thread->join(), std::runtime_error);
  // Joined once; the destructor does not wait again.
  EXPECT_NO_THROW(thread->join());
}

}  // namespace
}  // namespace bv
