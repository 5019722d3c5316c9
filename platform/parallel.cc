#include "platform/parallel.h"

#include <sched.h>

#include <algorithm>
#include <cerrno>
#include <atomic>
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

int RunWorkers(int workers, const std::function<void(int worker)>& worker) {
  workers = std::max(workers, 1);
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
