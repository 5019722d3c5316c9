// A run whose input is cut short once it is mapped (through the hook of
// platform/file_io.h, at the moment between mapping and reading): the run
// ends with the file's error line and status 2, and writes nothing.

#include <filesystem>
#include <string>
#include <vector>

#include "driver/run.h"
#include "gtest/gtest.h"
#include "platform/console.h"
#include "platform/file_io.h"
#include "testing/test_files.h"

namespace {

namespace fs = std::filesystem;

// The input the hook cuts, and the size it cuts it to.
std::string cutPath;
std::size_t cutSize = 0;

void CutWhenMapped(const std::string& path) {
  if (path == cutPath) fs::resize_file(path, cutSize);
}

struct TCutInput {
  const char* file;  // the input cut
  std::size_t size;  // the size it is cut to
};

void PrintTo(const TCutInput& cut, std::ostream* stream) {
  *stream << cut.file << " cut to " << cut.size;
}

class CutInputTest : public testing::TestWithParam<TCutInput> {
 protected:
  void SetUp() override {
    const fs::path in = fs::path(TestDataPath("linking_worked_example")) / "in";
    fs::copy(in, directory);
    // The similarity files' first framing line is free text: made long, it
    // puts the table pages past the start, where a cut leaves whole pages
    // that fault when read.
    for (const char* name : {"users.csv", "items.csv"}) {
      const std::string text = ReadFile(in / name);
      WriteFile(directory / name, std::string(20000, '#') + text);
    }
  }
  void TearDown() override {
    SetMappedFileHookForTesting(nullptr);
    Console().CaptureInto(nullptr);
  }

  TScratchDir scratch{"cut-input"};
  const fs::path directory = scratch.Path();
};

TEST_P(CutInputTest, EndsWithTheFilesErrorAndWritesNothing) {
  const TCutInput& cut = GetParam();
  const std::string source = (directory / "ratings.csv").string();
  const std::string users = (directory / "users.csv").string();
  const std::string items = (directory / "items.csv").string();
  const char* argv[] = {"nodeloom", source.c_str(), users.c_str(), items.c_str(), "0.5", "0", "show"};

  // The inputs run whole first: the cut alone makes the difference.
  std::string console;
  Console().CaptureInto(&console);
  ASSERT_EQ(RunNodeloom(7, argv), kStatusCompleted) << console;
  for (const char* output : {"ratings.xml", "ratings.html", "ratings.prop"}) fs::remove(directory / output);

  cutPath = (directory / cut.file).string();
  cutSize = cut.size;
  SetMappedFileHookForTesting(CutWhenMapped);
  console.clear();
  const int status = RunNodeloom(7, argv);
  SetMappedFileHookForTesting(nullptr);
  Console().CaptureInto(nullptr);

  EXPECT_EQ(status, kStatusFailed);
  const std::string errorLine =
      "nodeloom: error: Cannot read file \"" + cutPath + "\": the file changed size while it was read\n";
  ASSERT_GE(console.size(), errorLine.size()) << console;
  EXPECT_EQ(console.substr(console.size() - errorLine.size()), errorLine) << console;
  EXPECT_EQ(scratch.Entries(), (std::vector<std::string>{"items.csv", "ratings.csv", "users.csv"}));
}

INSTANTIATE_TEST_SUITE_P(Inputs, CutInputTest,
                         testing::Values(TCutInput{"ratings.csv", 20}, TCutInput{"users.csv", 0},
                                         TCutInput{"users.csv", 8192}, TCutInput{"items.csv", 19990}),
                         [](const testing::TestParamInfo<TCutInput>& param) {
                           std::string name = param.param.file;
                           return name.substr(0, name.find('.')) + "_to_" + std::to_string(param.param.size);
                         });

}  // namespace
