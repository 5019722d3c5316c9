#include "platform/parallel.h"

#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <limits>
#include <mutex>
#include <thread>
#include <vector>

namespace {

std::atomic<TThreadStartHook> threadStartHook{nullptr};

// The machine's processors, for when the affinity mask cannot be read.
int MachineProcessorCount() {
  return static_cast<int>(std::max(1U, std::thread::hardware_concurrency()));
}

}  // namespace

TProcessSignalsBlocked::TProcessSignalsBlocked() noexcept {
  sigset_t blocked;
  sigfillset(&blocked);
  for (int fault : {SIGBUS, SIGSEGV, SIGFPE, SIGILL, SIGTRAP, SIGSYS}) sigdelset(&blocked, fault);
  sigemptyset(&previous);
  ::pthread_sigmask(SIG_BLOCK, &blocked, &previous);
}

TProcessSignalsBlocked::~TProcessSignalsBlocked() {
  ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

int UsableProcessorCount() {
  // A mask of the default size covers 1024 processors; a machine with more
  // makes sched_getaffinity fail with EINVAL, and a larger mask is tried.
  for (int size = CPU_SETSIZE; size <= (1 << 20); size *= 4) {
    cpu_set_t* set = CPU_ALLOC(static_cast<std::size_t>(size));
    if (set == nullptr) break;
    const std::size_t bytes = CPU_ALLOC_SIZE(static_cast<std::size_t>(size));
    CPU_ZERO_S(bytes, set);
    const bool read = ::sched_getaffinity(0, bytes, set) == 0;
    const int count = read ? CPU_COUNT_S(bytes, set) : 0;
    const bool tooSmall = !read && errno == EINVAL;
    CPU_FREE(set);
    if (read) return std::max(count, 1);
    if (!tooSmall) break;
  }
  return MachineProcessorCount();
}

namespace {

// Runs worker(w) for w = 0 .. workers-1 as RunWorkers does, on threads
// started for this call alone.
int RunOnFreshThreads(int workers, const std::function<void(int worker)>& worker) {
  std::vector<std::exception_ptr> failures(static_cast<std::size_t>(workers));
  auto run = [&](int w) noexcept {
    try {
      worker(w);
    } catch (...) {
      failures[static_cast<std::size_t>(w)] = std::current_exception();
    }
  };
  std::vector<std::thread> threads;
  int ran = 1;
  try {
    threads.reserve(static_cast<std::size_t>(workers - 1));
  } catch (...) {
    // Without room to hold the threads, the calling thread does it all.
    workers = 1;
  }
  for (int w = 1; w < workers; ++w) {
    try {
      if (TThreadStartHook hook = threadStartHook.load()) hook(w);
      threads.emplace_back(run, w);
      ++ran;
    } catch (...) {
      // Left out: the others take its share from their counter.
    }
  }
  run(0);
  for (std::thread& thread : threads) thread.join();
  for (const std::exception_ptr& failure : failures) {
    if (failure) std::rethrow_exception(failure);
  }
  return ran;
}

// Threads kept from one RunWorkers to the next, so that a run's many
// parallel sections neither start nor end threads (each start maps a stack,
// each end hands its pages back, and a fresh thread's allocations fault in
// fresh pages of its own heap). Thread w of the pool runs worker w of every
// call that needs it; a thread starts the first time a call needs it, and
// lives until the process ends, waiting. One call at a time uses the pool:
// a call made meanwhile (from a worker, nested, or from another thread)
// starts threads of its own, as does a call in a child process forked from
// this one, where the pool's threads do not exist.
class TWorkerPool {
 public:
  // The process's pool, never destroyed: its threads may still be waiting
  // when the process ends.
  static TWorkerPool& Get() {
    static TWorkerPool* const pool = new TWorkerPool;
    return *pool;
  }

  // Claims the pool for one call; false when it is in use or belongs to the
  // process this one was forked from.
  bool TryClaim() {
    if (::getpid() != owner) return false;
    bool expected = false;
    return busy.compare_exchange_strong(expected, true, std::memory_order_acquire);
  }

  // RunWorkers on the claimed pool; releases it.
  int Run(int workers, const std::function<void(int worker)>& worker) {
    struct TRelease {
      std::atomic<bool>& busy;
      ~TRelease() { busy.store(false, std::memory_order_release); }
    } release{busy};
    std::vector<std::exception_ptr> failures(static_cast<std::size_t>(workers));
    std::vector<char> taking(static_cast<std::size_t>(workers), 0);
    int ran = 1;
    for (int w = 1; w < workers; ++w) {
      try {
        if (TThreadStartHook hook = threadStartHook.load()) hook(w);
        Start(w);
        taking[static_cast<std::size_t>(w)] = 1;
        ++ran;
      } catch (...) {
        // Left out: the others take its share from their counter.
      }
    }
    {
      std::lock_guard<std::mutex> lock(mutex);
      task = &worker;
      taskFailures = &failures;
      taskTaking = &taking;
      unfinished = ran - 1;
      ++generation;
    }
    wake.notify_all();
    try {
      worker(0);
    } catch (...) {
      failures[0] = std::current_exception();
    }
    {
      std::unique_lock<std::mutex> lock(mutex);
      finished.wait(lock, [&] { return unfinished == 0; });
      task = nullptr;
      taskFailures = nullptr;
      taskTaking = nullptr;
    }
    for (const std::exception_ptr& failure : failures) {
      if (failure) std::rethrow_exception(failure);
    }
    return ran;
  }

 private:
  TWorkerPool() : owner(::getpid()) {}

  // Makes sure that the thread of worker w runs; throws std::system_error
  // (or std::bad_alloc) when it cannot be started.
  void Start(int w) {
    const auto index = static_cast<std::size_t>(w);
    if (index < started.size() && started[index] != 0) return;
    if (started.size() <= index) started.resize(index + 1, 0);
    std::uint64_t seen;
    {
      std::lock_guard<std::mutex> lock(mutex);
      seen = generation;
    }
    const TProcessSignalsBlocked blocked;
    std::thread([this, w, seen] { Serve(w, seen); }).detach();
    started[index] = 1;
  }

  // The loop of worker w's thread: waits for each call after the one
  // current when it started, and runs its worker when the call takes it.
  void Serve(int w, std::uint64_t seen) {
    const auto index = static_cast<std::size_t>(w);
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
      wake.wait(lock, [&] { return generation != seen; });
      seen = generation;
      if (task == nullptr || index >= taskTaking->size() || (*taskTaking)[index] == 0) continue;
      const std::function<void(int)>& work = *task;
      std::vector<std::exception_ptr>& failures = *taskFailures;
      lock.unlock();
      try {
        work(w);
      } catch (...) {
        failures[index] = std::current_exception();
      }
      lock.lock();
      if (--unfinished == 0) finished.notify_one();
    }
  }

  const pid_t owner;                 // the process whose threads these are
  std::atomic<bool> busy{false};     // a call holds the pool
  std::vector<char> started;         // by worker, whether its thread runs; only a claiming call touches it
  std::mutex mutex;                  // guards what follows
  std::condition_variable wake;      // a call has begun
  std::condition_variable finished;  // the last worker of a call has returned
  std::uint64_t generation = 0;      // calls begun so far
  const std::function<void(int)>* task = nullptr;  // the current call's worker
  std::vector<std::exception_ptr>* taskFailures = nullptr;
  std::vector<char>* taskTaking = nullptr;  // which workers' threads take part
  int unfinished = 0;                       // workers of the current call still running
};

}  // namespace

int RunWorkers(int workers, const std::function<void(int worker)>& worker) {
  workers = std::max(workers, 1);
  if (workers == 1) return RunOnFreshThreads(1, worker);
  TWorkerPool& pool = TWorkerPool::Get();
  if (pool.TryClaim()) return pool.Run(workers, worker);
  return RunOnFreshThreads(workers, worker);
}

void ParallelFor(std::size_t count, int threads, const std::function<void(std::size_t k)>& work) {
  const int workers = static_cast<int>(std::min<std::size_t>(count, static_cast<std::size_t>(std::max(threads, 1))));
  if (workers <= 1) {
    for (std::size_t k = 0; k < count; ++k) work(k);
    return;
  }
  std::atomic<std::size_t> next{0};
  std::atomic<bool> failed{false};
  std::mutex mutex;
  std::size_t failedAt = std::numeric_limits<std::size_t>::max();
  std::exception_ptr failure;
  RunWorkers(workers, [&](int) {
    for (std::size_t k; !failed.load(std::memory_order_relaxed) && (k = next.fetch_add(1)) < count;) {
      try {
        work(k);
      } catch (...) {
        std::lock_guard<std::mutex> lock(mutex);
        if (k < failedAt) {
          failedAt = k;
          failure = std::current_exception();
        }
        failed = true;
      }
    }
  });
  if (failure) std::rethrow_exception(failure);
}

void SetThreadStartHookForTesting(TThreadStartHook hook) {
  threadStartHook.store(hook);
}
