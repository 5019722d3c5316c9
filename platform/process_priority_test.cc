#include "platform/process_priority.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <thread>
#include <vector>

namespace {

int NiceOf(pid_t threadId) {
  errno = 0;
  return getpriority(PRIO_PROCESS, static_cast<id_t>(threadId));
}

// Runs work in a child process, so the priorities it sets never reach this
// process, and returns the numbers work reports.
std::vector<int> InChild(const std::function<std::vector<int>()>& work) {
  int pipeEnds[2];
  if (pipe(pipeEnds) != 0) ADD_FAILURE() << "pipe failed";
  pid_t child = fork();
  if (child == 0) {
    close(pipeEnds[0]);
    std::vector<int> numbers = work();
    ssize_t size = static_cast<ssize_t>(numbers.size() * sizeof(int));
    _exit(write(pipeEnds[1], numbers.data(), numbers.size() * sizeof(int)) == size ? 0 : 1);
  }
  close(pipeEnds[1]);
  std::vector<int> numbers(16);
  ssize_t got = read(pipeEnds[0], numbers.data(), numbers.size() * sizeof(int));
  close(pipeEnds[0]);
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  numbers.resize(got > 0 ? static_cast<std::size_t>(got) / sizeof(int) : 0);
  return numbers;
}

TEST(ProcessPriorityTest, LevelsRiseMonotonicallyAndOnlyZeroToSixExist) {
  EXPECT_FALSE(NiceValuesForLevel(-1));
  EXPECT_FALSE(NiceValuesForLevel(7));
  for (int level = 0; level <= 6; ++level) {
    std::optional<TNiceValues> nice = NiceValuesForLevel(level);
    ASSERT_TRUE(nice) << level;
    EXPECT_GE(nice->process, -20) << level;
    EXPECT_LE(nice->process, 19) << level;
    EXPECT_GE(nice->thread, -20) << level;
    EXPECT_LE(nice->thread, 19) << level;
    if (level > 0) {
      EXPECT_LT(nice->thread, NiceValuesForLevel(level - 1)->thread) << level;
    }
  }
  EXPECT_EQ(NiceValuesForLevel(1)->process, NiceValuesForLevel(2)->process);
  EXPECT_EQ(NiceValuesForLevel(3)->process, 0);
  EXPECT_EQ(NiceValuesForLevel(3)->thread, 0);
}

TEST(ProcessPriorityTest, TheProcessAndTheCallingThreadGetTheirOwnValues) {
  const int start = NiceOf(getpid());
  const TNiceValues level2 = *NiceValuesForLevel(2);
  if (start > level2.process) GTEST_SKIP() << "running at nice " << start << ", above the values tested";

  // Called from a second thread, the level sets the main thread (the
  // process) and that second thread apart.
  std::vector<int> fromWorker = InChild([] {
    int workerNice = 0;
    std::thread worker([&] {
      SetProcessPriorityLevel(2);
      workerNice = NiceOf(gettid());
    });
    worker.join();
    return std::vector<int>{NiceOf(getpid()), workerNice};
  });
  EXPECT_EQ(fromWorker, (std::vector<int>{level2.process, level2.thread}));

  // Called from the main thread, the thread value comes last and stays.
  std::vector<int> fromMain = InChild([] {
    SetProcessPriorityLevel(1);
    return std::vector<int>{NiceOf(getpid())};
  });
  EXPECT_EQ(fromMain, (std::vector<int>{NiceValuesForLevel(1)->thread}));
}

TEST(ProcessPriorityTest, LevelsOutsideTheTableChangeNothing) {
  std::vector<int> nice = InChild([] {
    SetProcessPriorityLevel(1);  // a value that every user may set
    int before = NiceOf(getpid());
    SetProcessPriorityLevel(-1);
    SetProcessPriorityLevel(7);
    SetProcessPriorityLevel(1000);
    return std::vector<int>{before, NiceOf(getpid())};
  });
  ASSERT_EQ(nice.size(), 2u);
  EXPECT_EQ(nice[1], nice[0]);
}

}  // namespace
