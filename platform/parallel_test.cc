#include "platform/parallel.h"

#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace {

// Makes the thread of one worker (or of every worker) fail to start while
// it is alive.
class TFailingStarts {
 public:
  explicit TFailingStarts(int worker) {
    failing = worker;
    SetThreadStartHookForTesting(&Refuse);
  }
  ~TFailingStarts() { SetThreadStartHookForTesting(nullptr); }
  static constexpr int kEvery = -1;

 private:
  static void Refuse(int worker) {
    if (failing == kEvery || worker == failing) {
      throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    }
  }
  static inline int failing = 0;
};

// How many times each k of 0 .. count-1 was run, and on how many threads.
struct TCoverage {
  std::vector<int> runs;
  int threadsSeen = 0;
};

TCoverage Cover(std::size_t count, int threads) {
  std::vector<std::atomic<int>> runs(count);
  std::vector<std::thread::id> ids(count);
  ParallelFor(count, threads, [&](std::size_t k) {
    ++runs[k];
    ids[k] = std::this_thread::get_id();
    // Long enough that every started thread takes a share.
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  });
  TCoverage coverage;
  for (auto& r : runs) coverage.runs.push_back(r.load());
  std::sort(ids.begin(), ids.end());
  coverage.threadsSeen = static_cast<int>(std::unique(ids.begin(), ids.end()) - ids.begin());
  return coverage;
}

TEST(ParallelForTest, RunsEveryIndexOnceForEveryThreadCount) {
  for (std::size_t count : {0UL, 1UL, 7UL, 300UL}) {
    for (int threads : {0, 1, 2, 4, 16}) {
      const TCoverage coverage = Cover(count, threads);
      EXPECT_EQ(coverage.runs, std::vector<int>(count, 1)) << count << " on " << threads;
      EXPECT_LE(coverage.threadsSeen, std::max(threads, 1)) << count << " on " << threads;
    }
  }
}

TEST(ParallelForTest, AThreadThatCannotStartLeavesItsShareToTheOthers) {
  const std::vector<int> once(200, 1);
  {
    const TFailingStarts second(1);
    const TCoverage coverage = Cover(200, 4);
    EXPECT_EQ(coverage.runs, once);
    EXPECT_LE(coverage.threadsSeen, 3);
  }
  {
    const TFailingStarts every(TFailingStarts::kEvery);
    const TCoverage coverage = Cover(200, 4);
    EXPECT_EQ(coverage.runs, once);
    EXPECT_EQ(coverage.threadsSeen, 1);  // the calling thread did it all
  }
}

TEST(ParallelForTest, RethrowsTheLowestIndexThatThrew) {
  for (int threads : {1, 3, 8}) {
    EXPECT_THAT(
        [&] {
          ParallelFor(1000, threads, [&](std::size_t k) {
            if (k == 3 || k == 700) throw std::runtime_error("failed at " + std::to_string(k));
          });
        },
        testing::ThrowsMessage<std::runtime_error>("failed at 3"))
        << threads;
  }
}

TEST(RunWorkersTest, CountsTheWorkersThatRanAndRethrowsTheLowestWorkersError) {
  std::atomic<int> calls{0};
  EXPECT_EQ(RunWorkers(5, [&](int) { ++calls; }), 5);
  EXPECT_EQ(calls.load(), 5);
  EXPECT_EQ(RunWorkers(0, [&](int worker) { EXPECT_EQ(worker, 0); }), 1);
  {
    const TFailingStarts second(1);
    std::vector<std::atomic<int>> ran(4);
    EXPECT_EQ(RunWorkers(4, [&](int worker) { ++ran[static_cast<std::size_t>(worker)]; }), 3);
    EXPECT_EQ(ran[0].load() + ran[1].load() * 10 + ran[2].load() * 100 + ran[3].load() * 1000, 1101);
  }
  // Every worker returns before the error comes out, whichever threw.
  std::atomic<int> finished{0};
  EXPECT_THAT(
      [&] {
        RunWorkers(4, [&](int worker) {
          if (worker >= 2) throw std::runtime_error("worker " + std::to_string(worker));
          std::this_thread::sleep_for(std::chrono::milliseconds(20));
          ++finished;
        });
      },
      testing::ThrowsMessage<std::runtime_error>("worker 2"));
  EXPECT_EQ(finished.load(), 2);
}

// The kernel's id of the calling thread: unlike std::thread::id, not reused
// by the next thread started once one has ended.
pid_t KernelThreadId() {
  return static_cast<pid_t>(::syscall(SYS_gettid));
}

// Call after call, the same threads run the workers: a run's many parallel
// sections start no thread after the first, and an error or a left-out
// worker in one call changes nothing for the next.
TEST(RunWorkersTest, KeepsItsThreadsFromCallToCall) {
  std::mutex mutex;
  std::set<pid_t> seen;
  auto record = [&](int) {
    std::lock_guard<std::mutex> lock(mutex);
    seen.insert(KernelThreadId());
  };
  for (int call = 0; call < 20; ++call) EXPECT_EQ(RunWorkers(4, record), 4) << call;
  EXPECT_EQ(seen.size(), 4U);
  EXPECT_THAT(
      [] {
        RunWorkers(4, [](int worker) {
          if (worker == 3) throw std::runtime_error("worker 3");
        });
      },
      testing::ThrowsMessage<std::runtime_error>("worker 3"));
  {
    const TFailingStarts second(1);
    EXPECT_EQ(RunWorkers(4, record), 3);
  }
  for (int call = 0; call < 5; ++call) EXPECT_EQ(RunWorkers(4, record), 4) << call;
  EXPECT_EQ(seen.size(), 4U);
}

// Work that itself runs in parallel (from a worker of another call, or from
// the calling thread while its call runs), and calls from several threads at
// once, each do all of their work once.
TEST(RunWorkersTest, NestedAndSimultaneousCallsDoAllTheirWork) {
  constexpr std::size_t kOuter = 12;
  constexpr std::size_t kInner = 50;
  std::vector<std::atomic<int>> runs(kOuter * kInner);
  ParallelFor(kOuter, 4, [&](std::size_t outer) {
    ParallelFor(kInner, 3, [&](std::size_t inner) { ++runs[outer * kInner + inner]; });
  });
  for (std::size_t k = 0; k < runs.size(); ++k) EXPECT_EQ(runs[k].load(), 1) << k;

  std::vector<std::atomic<int>> together(4 * 400);
  std::vector<std::thread> callers;
  for (std::size_t caller = 0; caller < 4; ++caller) {
    callers.emplace_back([&, caller] {
      for (int call = 0; call < 20; ++call) {
        ParallelFor(20, 4, [&](std::size_t k) { ++together[caller * 400 + static_cast<std::size_t>(call) * 20 + k]; });
      }
    });
  }
  for (std::thread& caller : callers) caller.join();
  for (std::size_t k = 0; k < together.size(); ++k) EXPECT_EQ(together[k].load(), 1) << k;
}

// A process forked from one whose kept threads exist has none of them: its
// calls must still do all their work, not wait for threads that are not
// there. (ThreadSanitizer does not follow a child that starts threads.)
TEST(RunWorkersTest, AForkedChildDoesItsWorkWithoutTheParentsThreads) {
#if defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "ThreadSanitizer ends a forked child of a threaded process that starts threads";
#else
  EXPECT_EQ(RunWorkers(4, [](int) {}), 4);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    std::atomic<int> runs{0};
    ParallelFor(100, 4, [&](std::size_t) { ++runs; });
    ::_exit(runs.load() == 100 ? 0 : 1);
  }
  // A child waiting for threads it does not have would wait for ever.
  int status = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  pid_t ended = 0;
  while ((ended = ::waitpid(child, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  if (ended == 0) {
    ::kill(child, SIGKILL);
    ::waitpid(child, &status, 0);
    FAIL() << "the child's parallel work never finished";
  }
  ASSERT_EQ(ended, child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
#endif
}

std::atomic<pid_t> signalHandledBy{0};

void NoteSignal(int) {
  signalHandledBy.store(KernelThreadId());
}

// A signal sent to the process while the program's thread blocks it (as the
// console does around each write) waits for that thread: no kept thread
// takes it and runs its handler beside the program's work.
TEST(RunWorkersTest, TheKeptThreadsTakeNoSignalOfTheProcess) {
  EXPECT_EQ(RunWorkers(6, [](int) {}), 6);
  struct sigaction handler {};
  struct sigaction before {};
  handler.sa_handler = NoteSignal;
  sigemptyset(&handler.sa_mask);
  ASSERT_EQ(::sigaction(SIGUSR1, &handler, &before), 0);
  sigset_t usr1;
  sigemptyset(&usr1);
  sigaddset(&usr1, SIGUSR1);
  sigset_t previous;
  ASSERT_EQ(::pthread_sigmask(SIG_BLOCK, &usr1, &previous), 0);
  signalHandledBy = 0;
  ASSERT_EQ(::kill(::getpid(), SIGUSR1), 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(signalHandledBy.load(), 0) << "a kept thread ran the handler";
  ASSERT_EQ(::pthread_sigmask(SIG_SETMASK, &previous, nullptr), 0);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (signalHandledBy.load() == 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_EQ(signalHandledBy.load(), KernelThreadId());
  ::sigaction(SIGUSR1, &before, nullptr);
}

// Restores the calling thread's affinity mask when it goes.
class TAffinityKept {
 public:
  TAffinityKept() { EXPECT_EQ(::sched_getaffinity(0, sizeof saved, &saved), 0); }
  ~TAffinityKept() { ::sched_setaffinity(0, sizeof saved, &saved); }
  const cpu_set_t& Saved() const { return saved; }

 private:
  cpu_set_t saved;
};

TEST(UsableProcessorCountTest, FollowsTheAffinityMask) {
  const TAffinityKept kept;
  const int allowed = CPU_COUNT(&kept.Saved());
  EXPECT_EQ(UsableProcessorCount(), allowed);
  // The mask cut to its first one and (where there are two) two processors.
  for (int wanted : {1, 2}) {
    if (wanted > allowed) continue;
    cpu_set_t reduced;
    CPU_ZERO(&reduced);
    int taken = 0;
    for (std::size_t cpu = 0; cpu < CPU_SETSIZE && taken < wanted; ++cpu) {
      if (CPU_ISSET(cpu, &kept.Saved())) {
        CPU_SET(cpu, &reduced);
        ++taken;
      }
    }
    ASSERT_EQ(::sched_setaffinity(0, sizeof reduced, &reduced), 0);
    EXPECT_EQ(UsableProcessorCount(), wanted);
  }
}

}  // namespace
