/*
 * Tests the prefix lock within one process, which works because flock ties a lock to each separate
 * open of the file, so a second TPrefixLock conflicts just as another run's would. The cases cover
 * refusing at once, waiting for the holder, and a lock file that exists but that nobody has
 * locked.
 */
#include "prepare/prefix_lock.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <optional>
#include <sstream>
#include <thread>

#include "platform/exceptions.h"
#include "prepare/prepare_test_util.h"

namespace {

const char kBusy[] =
    "another run is writing @-*.csv (it holds @.lock); run again once it is done, or leave out --no-wait to wait "
    "for it";

std::string Busy(const std::string& prefix) {
  std::string message = kBusy;
  // Each round replaces the first '@' left, so "out" gives "out-*.csv" and "out.lock".
  for (std::size_t at; (at = message.find('@')) != std::string::npos;) message.replace(at, 1, prefix);
  return message;
}

TEST(PrefixLockTest, IsHeldFromMakingToDestroyingAndLeavesNoFile) {
  TScratchDir folder("prepare");
  const std::string prefix = folder.File("out");
  {
    const TPrefixLock lock(prefix, true, nullptr);
    EXPECT_EQ(FileSet(folder), std::set<std::string>{"out.lock"});
    // A constructor that throws runs no destructor, so the refused attempt leaves out.lock in
    // place for its holder.
    EXPECT_THAT([&] { TPrefixLock(prefix, true, nullptr); }, testing::ThrowsMessage<Exception>(Busy(prefix)));
    // Another prefix in the same folder is free.
    const TPrefixLock other(folder.File("other"), true, nullptr);
  }
  EXPECT_EQ(FileSet(folder), std::set<std::string>{});
}

TEST(PrefixLockTest, ASecondRunWaitsAndSaysSo) {
  TScratchDir folder("prepare");
  const std::string prefix = folder.File("out");
  std::optional<TPrefixLock> first(std::in_place, prefix, true, nullptr);
  std::atomic<bool> released{false};
  std::atomic<bool> heldAfterRelease{false};
  std::ostringstream notes;
  std::thread second([&] {
    const TPrefixLock lock(prefix, false, &notes);
    heldAfterRelease = released.load();
    // The lock now held is on the named file: a third run finds it taken.
    EXPECT_THAT([&] { TPrefixLock(prefix, true, nullptr); }, testing::ThrowsMessage<Exception>(Busy(prefix)));
  });
  // Releasing before the thread is blocked would let it find the lock free, and notes would stay
  // empty.
  EXPECT_TRUE(WaitUntilALockIsAwaited(TPrefixLock::PathOf(prefix)));
  // Set before the release, so the second run must read true once it has the lock; false would
  // mean that both held it.
  released = true;
  first.reset();
  second.join();
  EXPECT_TRUE(heldAfterRelease.load());
  EXPECT_EQ(notes.str(),
            "nodeloom-prepare: waiting for another run writing " + prefix + "-*.csv (" + prefix + ".lock)\n");
  EXPECT_EQ(FileSet(folder), std::set<std::string>{});
}

TEST(PrefixLockTest, AFileLeftByAKilledRunIsTakenOverAndAMissingFolderIsAnError) {
  TScratchDir folder("prepare");
  folder.Write("out.lock", "");
  { const TPrefixLock lock(folder.File("out"), true, nullptr); }
  EXPECT_EQ(FileSet(folder), std::set<std::string>{});
  EXPECT_THAT([&] { TPrefixLock(folder.File("none/out"), true, nullptr); },
              testing::ThrowsMessage<EFileError>("Cannot create file \"" + folder.File("none/out.lock") +
                                                 "\": No such file or directory"));
}

}  // namespace
