/*
 * Runs a function on a pthread with a requested stack size. The function and any exception it
 * throws live in a heap State owned by the StackThread handle. run is the thread's entry point;
 * join waits and rethrows the captured exception once, and the destructor waits without
 * rethrowing. stack_left reads the calling thread's stack bounds from its pthread attributes.
 */
#include "common/thread.h"

#include <pthread.h>

#include <cstdint>
#include <utility>

namespace bv {

struct StackThread::State {
  std::function<void()> body;
  std::exception_ptr failure;
  pthread_t thread{};
  bool joined = false;
};

void* StackThread::run(void* arg) {
  auto* state = static_cast<StackThread::State*>(arg);
  try {
    state->body();
  } catch (...) {
    state->failure = std::current_exception();
  }
  return nullptr;
}

std::expected<StackThread, int> StackThread::start(size_t stack_bytes, std::function<void()> body) {
  auto state = std::make_unique<State>();
  state->body = std::move(body);
  pthread_attr_t attr;
  if (int error = ::pthread_attr_init(&attr); error != 0) return std::unexpected(error);
  int error = ::pthread_attr_setstacksize(&attr, stack_bytes);
  // State is on the heap so that its address, handed to the new thread, stays fixed when the
  // handle is moved.
  if (error == 0) error = ::pthread_create(&state->thread, &attr, run, state.get());
  ::pthread_attr_destroy(&attr);
  if (error != 0) return std::unexpected(error);
  return StackThread(std::move(state));
}

StackThread::StackThread(std::unique_ptr<State> state) : state_(std::move(state)) {}

StackThread::StackThread(StackThread&& other) noexcept : state_(std::move(other.state_)) {}

StackThread::~StackThread() {
  if (state_ && !state_->joined) ::pthread_join(state_->thread, nullptr);
}

void StackThread::join() {
  if (!state_ || state_->joined) return;
  ::pthread_join(state_->thread, nullptr);
  state_->joined = true;
  // The failure is cleared as it is thrown, and a later join returns early on joined.
  if (state_->failure) std::rethrow_exception(std::exchange(state_->failure, nullptr));
}

size_t stack_left() {
  pthread_attr_t attr;
  if (::pthread_getattr_np(::pthread_self(), &attr) != 0) return 0;
  void* low = nullptr;
  size_t size = 0;
  const int error = ::pthread_attr_getstack(&attr, &low, &size);
  ::pthread_attr_destroy(&attr);
  if (error != 0) return 0;
  // The stack grows down from low + size; a local marks where it is now.
  volatile char here = 0;
  const auto at = reinterpret_cast<uintptr_t>(&here);
  const auto bottom = reinterpret_cast<uintptr_t>(low);
  // An address outside the reported range gives 0, as an unreadable stack does.
  return at > bottom && at <= bottom + size ? at - bottom : 0;
}

}  // namespace bv
