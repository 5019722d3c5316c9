// A failed save of the viewer files: a run whose writes to the page or to
// the properties file fail (through the write seam of platform/file_io.h,
// as a full disk would make them fail).
//
// The files saved before the failing one must be complete, the failing one
// must be absent or its earlier version, no temporary file may be left, and
// the run ends with the error line and status 2.

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "driver/run.h"
#include "gtest/gtest.h"
#include "platform/console.h"
#include "platform/file_io.h"
#include "testing/test_files.h"

namespace {

namespace fs = std::filesystem;

// Which of the files saved in phase 8 (1 the document, 2 the page, 3 the
// properties) refuses every write.
int failingFileNumber = 0;
// The files written so far, by inode, in the order of their first write.
std::vector<ino_t> filesWritten;

// Writes like write(2), except to the failing output, where it reports a
// full disk. Files are told apart by inode: a temporary may have no name.
ssize_t WriteExceptToFailingFile(int descriptor, const void* data, std::size_t size) {
  struct stat status {};
  if (::fstat(descriptor, &status) == 0) {
    if (std::find(filesWritten.begin(), filesWritten.end(), status.st_ino) == filesWritten.end()) {
      filesWritten.push_back(status.st_ino);
    }
    const auto number = std::find(filesWritten.begin(), filesWritten.end(), status.st_ino) - filesWritten.begin() + 1;
    if (number == failingFileNumber) {
      errno = ENOSPC;
      return -1;
    }
  }
  return ::write(descriptor, data, size);
}

struct TFaultCase {
  const char* failingExtension;  // ".html" or ".prop"
  int failingFileNumber;         // 2 or 3: the page or the properties
  const char* earlierVersion;    // content of the failing file before the run, or nullptr
  const char* completeFiles[2];  // files saved before the failing one
};

void PrintTo(const TFaultCase& fault, std::ostream* stream) {
  *stream << fault.failingExtension << (fault.earlierVersion != nullptr ? " over an earlier version" : "");
}

class FailedSaveTest : public testing::TestWithParam<TFaultCase> {
 protected:
  void SetUp() override {
    // A complete run's inputs and the files it writes.
    fixture = TestDataPath("linking_worked_example");
    fs::copy(fixture / "in", directory);
  }
  void TearDown() override {
    SetWriteFunctionForTesting(nullptr);
    Console().CaptureInto(nullptr);
  }

  TScratchDir scratch{"failed-save"};         // removed after the case
  const fs::path directory = scratch.Path();  // where the run reads and writes
  fs::path fixture;                           // the end-to-end case whose inputs and outputs are used
};

TEST_P(FailedSaveTest, KeepsEarlierFilesCompleteAndLeavesNoPartialFile) {
  const TFaultCase& fault = GetParam();
  const fs::path failingFile = directory / (std::string("ratings") + fault.failingExtension);
  if (fault.earlierVersion != nullptr) std::ofstream(failingFile, std::ios::binary) << fault.earlierVersion;
  std::map<std::string, std::string> expected;
  for (const char* name : {"ratings.csv", "users.csv", "items.csv"}) expected[name] = ReadFile(directory / name);
  for (const char* name : fault.completeFiles) {
    if (name != nullptr) expected[name] = ReadFile(fixture / "out" / name);
  }
  if (fault.earlierVersion != nullptr) expected[failingFile.filename().string()] = fault.earlierVersion;

  const std::string source = (directory / "ratings.csv").string();
  const std::string users = (directory / "users.csv").string();
  const std::string items = (directory / "items.csv").string();
  const char* argv[] = {"nodeloom", source.c_str(), users.c_str(), items.c_str(), "0.5", "0", ""};
  std::string console;
  Console().CaptureInto(&console);
  failingFileNumber = fault.failingFileNumber;
  filesWritten.clear();
  SetWriteFunctionForTesting(WriteExceptToFailingFile);
  const int status = RunNodeloom(7, argv);
  SetWriteFunctionForTesting(nullptr);
  Console().CaptureInto(nullptr);

  EXPECT_EQ(status, kStatusFailed);
  const std::string errorLine =
      "nodeloom: error: Cannot write file \"" + failingFile.string() + "\": No space left on device\n";
  ASSERT_GE(console.size(), errorLine.size()) << console;
  EXPECT_EQ(console.substr(console.size() - errorLine.size()), errorLine) << console;
  EXPECT_EQ(console.find("successfully"), std::string::npos) << console;

  std::map<std::string, std::string> actual;
  for (const fs::directory_entry& entry : fs::directory_iterator(directory)) {
    actual[entry.path().filename().string()] = ReadFile(entry.path());
  }
  EXPECT_EQ(actual, expected);
}

INSTANTIATE_TEST_SUITE_P(
    FailingFiles, FailedSaveTest,
    testing::Values(TFaultCase{".html", 2, nullptr, {"ratings.xml", nullptr}},
                    TFaultCase{".html", 2, "an earlier page\r\n", {"ratings.xml", nullptr}},
                    TFaultCase{".prop", 3, nullptr, {"ratings.xml", "ratings.html"}},
                    TFaultCase{".prop", 3, "an earlier properties file\r\n", {"ratings.xml", "ratings.html"}}),
    [](const testing::TestParamInfo<TFaultCase>& caseInfo) {
      return std::string(caseInfo.param.failingExtension + 1) +
             (caseInfo.param.earlierVersion != nullptr ? "_over_earlier_version" : "_absent_before");
    });

}  // namespace
