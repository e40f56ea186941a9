// The run's threads: one pool, started once, that every parallel part of a
// run shares, with the three shapes of work the run has. parallel_for runs
// independent tasks; parallel_sort sorts on top of it; pipeline overlaps a
// producer on the calling thread with consumers on the pool through a
// bounded queue. The pool's threads have a stack of a fixed size, so that
// work that recurses as deep as its input allows (parsing) can run on them
// whatever stack limit the process was given.
//
// How many threads there are is decided once, when the pool starts: one per
// usable processor. A thread the system will not start (a low limit on
// processes, no memory) is done without: the pool runs with fewer, down to
// none, and the calling thread then does all the work itself.
#pragma once

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "common/thread.h"

namespace bv {

class Executor {
 public:
  // The stack of every pool thread: the parser bounds its recursion, and its
  // deepest inputs take about 0.5 MiB of stack in an optimised build and
  // 1.5 MiB with the address sanitizer.
  static constexpr size_t kWorkerStack = size_t(8) << 20;

  // How work is split into ranges (see ranges_for): by how much there is,
  // or always into as many ranges as the executor has threads, however
  // little there is (so that tests can split small inputs).
  enum class Split { by_size, by_threads };

  // Starts up to `threads` pool threads with `stack_bytes` of stack each,
  // as many as the system will start. With none, the calling thread does
  // all the work.
  explicit Executor(unsigned threads, Split split = Split::by_size,
                    size_t stack_bytes = kWorkerStack);
  ~Executor();
  Executor(const Executor&) = delete;
  Executor& operator=(const Executor&) = delete;

  // The executor the calling thread's work runs on: the innermost
  // ScopedExecutor's while one is in force on this thread, the executor that
  // owns the thread on a pool thread, else the process's, started on first
  // use with one thread per usable processor.
  static Executor& current();

  // How many threads parallel_for runs on, the calling one among them: the
  // number asked, or fewer when not all of them could be started; at least 1.
  unsigned threads() const { return threads_; }
  // The pool threads that started, 0 to the number asked.
  unsigned workers() const { return unsigned(workers_.size()); }
  Split split() const { return split_; }
  // Whether the calling thread is a pool thread of some executor, with the
  // stack every pool thread has.
  static bool on_worker();

  // Calls f(task) once for every task in [0, tasks), on up to threads()
  // threads, the calling one among them, and returns when all are done. An
  // exception from a task is rethrown here (that of the lowest task when
  // several throw); tasks not started by then are skipped. Tasks may call
  // parallel_for in turn.
  template <class F>
  void parallel_for(size_t tasks, F&& f);

  // Runs produce(push) on the calling thread. Each item handed to push goes
  // through a queue of at most `capacity` items to consume(slot, item),
  // which runs on the pool threads while produce goes on; each consuming
  // thread has a `slot` of its own, below consumer_slots(), so that consume
  // may keep state per slot without a lock. push waits while the
  // queue is full, and returns false, without taking the item, once a
  // consumer has thrown. Returns when produce has returned and every item
  // pushed is consumed; then rethrows the first exception of consume, else
  // that of produce. With no pool thread, push consumes the item itself, on
  // the calling thread. Not to be called from a pool thread.
  template <class T, class Produce, class Consume>
  void pipeline(size_t capacity, Produce&& produce, Consume&& consume);
  // The slots a pipeline's consumers use: [0, consumer_slots()).
  unsigned consumer_slots() const { return std::max(workers(), 1u); }

 private:
  struct Job {
    void (*run)(void*);
    void* arg;
  };
  // Queues `job` for pool threads 0 to copies - 1, one copy each. Work goes
  // to the same threads each time, the lowest first, so that a run's
  // allocations stay in as few of the allocator's per-thread arenas as the
  // work allows.
  void post(Job job, size_t copies);
  // Takes back the queued, not yet started, jobs with `arg`: how many.
  size_t retract(void* arg);
  // Marks one job of a group as done, waking its waiter.
  void finish(std::atomic<size_t>& running);
  // Waits until `running` is 0.
  void wait(const std::atomic<size_t>& running);
  void work(size_t worker);

  unsigned threads_ = 1;
  Split split_;
  std::mutex mutex_;
  std::condition_variable job_done_;
  // One queue per pool thread.
  struct Queue {
    std::condition_variable has_job;
    std::deque<Job> jobs;
  };
  std::unique_ptr<Queue[]> queues_;
  bool stopping_ = false;
  std::vector<StackThread> workers_;
};

// Makes an executor of `threads` threads the current one on the calling
// thread for as long as it lives, work split by_threads: how tests run the
// same work on a chosen number of threads.
class ScopedExecutor {
 public:
  explicit ScopedExecutor(unsigned threads, size_t stack_bytes = Executor::kWorkerStack);
  ScopedExecutor(const ScopedExecutor&) = delete;
  ScopedExecutor& operator=(const ScopedExecutor&) = delete;
  Executor& executor() { return executor_; }
  const Executor& executor() const { return executor_; }

  // Makes `executor` the current one on the calling thread while it lives.
  class Use {
   public:
    explicit Use(Executor& executor);
    ~Use();
    Use(const Use&) = delete;
    Use& operator=(const Use&) = delete;

   private:
    Executor* outer_;
  };

 private:
  Executor executor_;
  Use use_{executor_};
};

namespace executor_detail {
// The group of one parallel_for call, shared by the threads that run it.
template <class F>
struct ForGroup {
  ForGroup(F& f_in, size_t tasks_in, Executor* executor_in)
      : f(f_in), tasks(tasks_in), executor(executor_in) {}
  F& f;
  size_t tasks;
  Executor* executor;
  std::atomic<size_t> next{0};
  std::atomic<bool> failed{false};
  std::atomic<size_t> running{0};  // helpers posted and not finished
  std::mutex error_mutex;
  size_t error_task = SIZE_MAX;
  std::exception_ptr error;

  void run_tasks() {
    for (size_t t; !failed.load(std::memory_order_relaxed) &&
                   (t = next.fetch_add(1, std::memory_order_relaxed)) < tasks;) {
      try {
        f(t);
      } catch (...) {
        const std::lock_guard lock(error_mutex);
        if (t < error_task) {
          error_task = t;
          error = std::current_exception();
        }
        failed = true;
      }
    }
  }
};
}  // namespace executor_detail

template <class F>
void Executor::parallel_for(size_t tasks, F&& f) {
  const size_t helpers = std::min<size_t>(threads_, tasks);
  if (helpers <= 1) {
    for (size_t t = 0; t < tasks; ++t) f(t);
    return;
  }
  using Group = executor_detail::ForGroup<std::remove_reference_t<F>>;
  Group group(f, tasks, this);
  group.running = helpers - 1;
  post({[](void* arg) {
          auto* g = static_cast<Group*>(arg);
          g->run_tasks();
          g->executor->finish(g->running);
        },
        &group},
       helpers - 1);
  group.run_tasks();
  // Helpers that have not started by now would find nothing left to do.
  if (const size_t unstarted = retract(&group); unstarted != 0) {
    const std::lock_guard lock(mutex_);
    group.running -= unstarted;
  }
  wait(group.running);
  if (group.error) std::rethrow_exception(group.error);
}

// A queue of at most `capacity` items between threads: push waits for room,
// pop for an item.
template <class T>
class BoundedQueue {
 public:
  explicit BoundedQueue(size_t capacity) : capacity_(std::max<size_t>(capacity, 1)) {}

  // Waits for room, then adds `item`; false, the item not taken, once the
  // queue is abandoned.
  bool push(T&& item) {
    std::unique_lock lock(mutex_);
    has_room_.wait(lock, [&] { return abandoned_ || items_.size() < capacity_; });
    if (abandoned_) return false;
    items_.push_back(std::move(item));
    has_item_.notify_one();
    return true;
  }
  // Waits for an item: the oldest, or none once the queue is closed and
  // empty, or abandoned.
  std::optional<T> pop() {
    std::unique_lock lock(mutex_);
    has_item_.wait(lock, [&] { return abandoned_ || closed_ || !items_.empty(); });
    if (abandoned_ || items_.empty()) return std::nullopt;
    std::optional<T> item(std::move(items_.front()));
    items_.pop_front();
    has_room_.notify_one();
    return item;
  }
  // No more items will come.
  void close() {
    const std::lock_guard lock(mutex_);
    closed_ = true;
    has_item_.notify_all();
  }
  // The items will not be taken: pushes and pops end at once.
  void abandon() {
    const std::lock_guard lock(mutex_);
    abandoned_ = true;
    items_.clear();
    has_item_.notify_all();
    has_room_.notify_all();
  }

 private:
  const size_t capacity_;
  std::mutex mutex_;
  std::condition_variable has_item_, has_room_;
  std::deque<T> items_;
  bool closed_ = false, abandoned_ = false;
};

namespace executor_detail {
template <class T, class Consume>
struct Consumers {
  Consumers(Consume& consume_in, BoundedQueue<T>& queue_in, Executor* executor_in)
      : consume(consume_in), queue(queue_in), executor(executor_in) {}
  Consume& consume;
  BoundedQueue<T>& queue;
  Executor* executor;
  std::atomic<size_t> running{0};
  std::atomic<unsigned> next_slot{0};
  std::mutex error_mutex;
  std::exception_ptr error;

  void run(unsigned slot) {
    try {
      while (std::optional<T> item = queue.pop()) consume(slot, std::move(*item));
    } catch (...) {
      fail();
    }
  }
  // Consumes `item` on the calling thread: false if consume has thrown.
  bool run_here(T&& item) {
    if (error) return false;
    try {
      consume(0u, std::move(item));
    } catch (...) {
      fail();
    }
    return true;
  }
  void fail() {
    {
      const std::lock_guard lock(error_mutex);
      if (!error) error = std::current_exception();
    }
    queue.abandon();
  }
};
}  // namespace executor_detail

template <class T, class Produce, class Consume>
void Executor::pipeline(size_t capacity, Produce&& produce, Consume&& consume) {
  BoundedQueue<T> queue(capacity);
  using Group = executor_detail::Consumers<T, std::remove_reference_t<Consume>>;
  Group group(consume, queue, this);
  // Every pool thread consumes from the start: a producer that finds the
  // queue full waits, and leaves its processor to them.
  const unsigned consumers = workers();
  group.running = consumers;
  if (consumers != 0)
    post({[](void* arg) {
            auto* g = static_cast<Group*>(arg);
            g->run(g->next_slot.fetch_add(1, std::memory_order_relaxed));
            g->executor->finish(g->running);
          },
          &group},
         consumers);
  std::exception_ptr produce_error;
  try {
    if (consumers == 0)
      produce([&](T&& item) { return group.run_here(std::move(item)); });
    else
      produce([&](T&& item) { return queue.push(std::move(item)); });
  } catch (...) {
    produce_error = std::current_exception();
  }
  queue.close();
  wait(group.running);
  if (group.error) std::rethrow_exception(group.error);
  if (produce_error) std::rethrow_exception(produce_error);
}

}  // namespace bv
