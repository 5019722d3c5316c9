// The debug log of the shared toolkit, which is never destroyed: the run
// saves it itself when it ends, by success, usage error or failure, so that
// a line added through GetToolkit() reaches debug.txt beside the executable.

#include <filesystem>
#include <string>

#include "driver/run.h"
#include "gtest/gtest.h"
#include "platform/console.h"
#include "platform/executable_path.h"
#include "testing/test_files.h"
#include "toolkit/TZelkToolkit.h"

namespace {

namespace fs = std::filesystem;

// ---- Former bugs -------------------------------------------------------------

// Cause: the log was saved only by the toolkit's destructor, which the shared
// toolkit never runs, so lines added through GetToolkit() were lost. One
// case, since the file is shared by the whole test binary.
TEST(DebugLogTest, TheRunSavesTheSharedToolkitsLogHoweverItEnds) {
  const fs::path debugFile = fs::path(ExecutablePath()).parent_path() / "debug.txt";
  const TScratchDir scratch("debug-log");
  fs::remove(debugFile);
  const char* usage[] = {"nodeloom"};
  const std::string source = scratch.File("absent.csv");
  const char* failing[] = {"nodeloom", source.c_str(), source.c_str(), source.c_str(), "0.5", "0", ""};
  std::string console;
  Console().CaptureInto(&console);

  EXPECT_EQ(RunNodeloom(1, usage), kStatusUsage);
  EXPECT_FALSE(fs::exists(debugFile)) << "an empty log writes nothing";

  GetToolkit()->AddDebugLine("added through the shared toolkit");
  EXPECT_EQ(RunNodeloom(1, usage), kStatusUsage);
  EXPECT_EQ(ReadFile(debugFile), "added through the shared toolkit\r\n");

  fs::remove(debugFile);
  EXPECT_EQ(RunNodeloom(7, failing), kStatusFailed);
  EXPECT_EQ(ReadFile(debugFile), "added through the shared toolkit\r\n");

  Console().CaptureInto(nullptr);
  GetToolkit()->debugLog.Clear();
  fs::remove(debugFile);
}

}  // namespace
