// Threads with a stack of a chosen size. A thread started by std::thread
// gets the process's stack limit, which anyone running the program may have
// set low; work that recurses as deep as its input allows needs a size it
// can count on.
#pragma once

#include <cstddef>
#include <exception>
#include <expected>
#include <functional>
#include <memory>

namespace bv {

class StackThread {
 public:
  // Starts `body` on a new thread whose stack holds `stack_bytes`, or
  // returns the errno value of the failure when the system will not start
  // one (too many threads or processes, no memory).
  static std::expected<StackThread, int> start(size_t stack_bytes, std::function<void()> body);

  StackThread(StackThread&& other) noexcept;
  StackThread& operator=(StackThread&&) = delete;
  StackThread(const StackThread&) = delete;
  // Waits for the thread; an exception it ended with is dropped, as a
  // destructor cannot pass it on: call join to have it.
  ~StackThread();

  // Waits for the thread to end, then throws the exception `body` ended
  // with, if any. Once only.
  void join();

 private:
  struct State;
  explicit StackThread(std::unique_ptr<State> state);
  static void* run(void* arg);
  std::unique_ptr<State> state_;
};

// The bytes of stack left to the calling thread below the caller's frame,
// or 0 when that cannot be told.
size_t stack_left();

}  // namespace bv
