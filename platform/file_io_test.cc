#include "platform/file_io.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/exceptions.h"

namespace {

namespace fs = std::filesystem;

std::string Contents(const fs::path& path) {
  TFileBytes bytes = ReadWholeFile(path.string());
  return std::string(bytes.data.get(), bytes.size);
}

int writesBeforeFailure = 0;

ssize_t FailingWrite(int descriptor, const void* data, std::size_t size) {
  if (writesBeforeFailure-- <= 0) {
    errno = ENOSPC;
    return -1;
  }
  return ::write(descriptor, data, size);
}

class FileIoTest : public testing::Test {
 protected:
  void SetUp() override {
    // CTest runs the cases in parallel processes: each gets a folder of its own.
    directory = fs::path(testing::TempDir()) /
                (std::string("file_io_test_") + testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(directory);
    fs::create_directories(directory);
  }
  void TearDown() override {
    SetWriteFunctionForTesting(nullptr);
    fs::remove_all(directory);
  }
  int FileCount() const {
    return static_cast<int>(std::distance(fs::directory_iterator(directory), fs::directory_iterator()));
  }
  fs::path directory;
};

TEST_F(FileIoTest, ReadingAMissingFileNamesTheFileAndTheReason) {
  std::string path = (directory / "missing.csv").string();
  EXPECT_THAT([&] { ReadWholeFile(path); },
              testing::ThrowsMessage<EFileError>("Cannot open file \"" + path + "\": No such file or directory"));
  EXPECT_THAT([&] { ReadWholeFile(directory.string()); },
              testing::ThrowsMessage<EFileError>(testing::HasSubstr("Is a directory")));
}

TEST_F(FileIoTest, SaveReplacesTheTargetAndLeavesNoTemporary) {
  fs::path target = directory / "out.xml";
  SaveFileAtomically(target.string(), "old");
  std::string large(3 << 20, 'x');
  large.back() = 'z';
  SaveFileAtomically(target.string(), large);
  EXPECT_TRUE(Contents(target) == large);
  EXPECT_EQ(FileCount(), 1);
}

TEST_F(FileIoTest, AFailedWriteKeepsTheEarlierFileAndRemovesTheTemporary) {
  fs::path target = directory / "out.xml";
  SaveFileAtomically(target.string(), "earlier");
  for (int failAfter : {0, 1, 2}) {
    SetWriteFunctionForTesting(FailingWrite);
    EXPECT_THAT([&] {
                  writesBeforeFailure = failAfter;
                  SaveFileAtomically(target.string(), std::string(3 << 20, 'y')); },
                testing::ThrowsMessage<EFileError>("Cannot write file \"" + target.string() +
                                                   "\": No space left on device"))
        << failAfter;
    SetWriteFunctionForTesting(nullptr);
    EXPECT_EQ(Contents(target), "earlier");
    EXPECT_EQ(FileCount(), 1);
  }
}

TEST_F(FileIoTest, AFailedFirstSaveLeavesNoFile) {
  fs::path target = directory / "new.xml";
  writesBeforeFailure = 0;
  SetWriteFunctionForTesting(FailingWrite);
  EXPECT_THROW(SaveFileAtomically(target.string(), "data"), EFileError);
  EXPECT_EQ(FileCount(), 0);
}

TEST_F(FileIoTest, CreatingInAMissingDirectoryFails) {
  std::string target = (directory / "no" / "such.xml").string();
  EXPECT_THAT([&] { SaveFileAtomically(target, "x"); },
              testing::ThrowsMessage<EFileError>("Cannot create file \"" + target + "\": No such file or directory"));
}

}  // namespace
