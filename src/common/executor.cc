#include "common/executor.h"

#include <pthread.h>

#include <new>

#include "common/processors.h"

namespace bv {
namespace {

// The executor whose pool thread this is, or the innermost ScopedExecutor's
// on the thread that made it; null for the process's.
thread_local Executor* tls_current = nullptr;
thread_local bool tls_on_worker = false;

// The process's executor, started on first use.
std::atomic<Executor*> process_executor{nullptr};

// A child made by fork has only the thread that called fork, none of the
// executors' pool threads: it starts a process executor of its own, leaving
// its parent's copy untouched, and drops a ScopedExecutor in force.
void forget_executors_in_child() {
  process_executor.store(nullptr);
  tls_current = nullptr;
}

void handle_fork() {
  static const bool registered = [] {
    ::pthread_atfork(nullptr, nullptr, forget_executors_in_child);
    return true;
  }();
  (void)registered;
}

}  // namespace

Executor::Executor(unsigned threads, Split split, size_t stack_bytes)
    : split_(split), queues_(std::make_unique<Queue[]>(threads)) {
  // Room for every thread first, so that keeping one that started cannot
  // fail.
  workers_.reserve(threads);
  for (unsigned t = 0; t < threads; ++t) {
    try {
      auto started = StackThread::start(stack_bytes, [this, t] {
        tls_current = this;
        tls_on_worker = true;
        work(t);
      });
      if (!started) break;  // no more threads to be had: those started do it all
      workers_.push_back(std::move(*started));
    } catch (const std::bad_alloc&) {
      break;  // no memory for one more thread
    }
  }
  threads_ = std::max(workers(), 1u);
}

Executor::~Executor() {
  {
    const std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  for (size_t w = 0; w < workers_.size(); ++w) queues_[w].has_job.notify_all();
  for (StackThread& worker : workers_) worker.join();
}

Executor& Executor::current() {
  if (tls_current) return *tls_current;
  if (Executor* executor = process_executor.load(std::memory_order_acquire)) return *executor;
  handle_fork();
  // Never destroyed: its threads wait for work until the process ends. Of
  // two threads that start one at once, one keeps its own.
  auto* made = new Executor(usable_processors());
  Executor* expected = nullptr;
  if (process_executor.compare_exchange_strong(expected, made, std::memory_order_acq_rel))
    return *made;
  delete made;
  return *expected;
}

bool Executor::on_worker() { return tls_on_worker; }

void Executor::post(Job job, size_t copies) {
  {
    const std::lock_guard lock(mutex_);
    for (size_t w = 0; w < copies; ++w) queues_[w].jobs.push_back(job);
  }
  for (size_t w = 0; w < copies; ++w) queues_[w].has_job.notify_one();
}

size_t Executor::retract(void* arg) {
  const std::lock_guard lock(mutex_);
  size_t taken = 0;
  for (size_t w = 0; w < workers_.size(); ++w)
    taken += std::erase_if(queues_[w].jobs, [&](const Job& job) { return job.arg == arg; });
  return taken;
}

void Executor::finish(std::atomic<size_t>& running) {
  // Under the lock, so that the waiter, which owns `running`, cannot see it
  // reach 0 and go before this thread is done with it.
  const std::lock_guard lock(mutex_);
  if (--running == 0) job_done_.notify_all();
}

void Executor::wait(const std::atomic<size_t>& running) {
  std::unique_lock lock(mutex_);
  job_done_.wait(lock, [&] { return running.load() == 0; });
}

void Executor::work(size_t worker) {
  Queue& queue = queues_[worker];
  for (;;) {
    Job job{};
    {
      std::unique_lock lock(mutex_);
      queue.has_job.wait(lock, [&] { return stopping_ || !queue.jobs.empty(); });
      if (queue.jobs.empty()) return;
      job = queue.jobs.front();
      queue.jobs.pop_front();
    }
    job.run(job.arg);
  }
}

ScopedExecutor::ScopedExecutor(unsigned threads, size_t stack_bytes)
    : executor_(threads, Executor::Split::by_threads, stack_bytes) {}

ScopedExecutor::Use::Use(Executor& executor) : outer_(tls_current) {
  handle_fork();
  tls_current = &executor;
}

ScopedExecutor::Use::~Use() { tls_current = outer_; }

}  // namespace bv
