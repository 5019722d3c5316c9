#include "platform/parallel.h"

#include <sched.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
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
