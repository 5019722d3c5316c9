#include "toolkit/TZelkToolkit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <memory>
#include <string>

#include "platform/executable_path.h"
#include "platform/file_io.h"

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInfinity = std::numeric_limits<double>::infinity();

std::string ReadFile(const std::filesystem::path& path) {
  TFileBytes file = ReadWholeFile(path);
  return std::string(file.data.get(), file.size);
}

TEST(ToolkitTest, GetToolkitAlwaysReturnsTheSameInstance) {
  TZelkToolkit* first = GetToolkit();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(GetToolkit(), first);
}

TEST(ToolkitTest, NearlyEqualAcceptsDifferencesUpToTheTolerance) {
  struct TCase {
    double x, y, tolerance;
    bool equal;
  };
  const TCase cases[] = {
      {1, 1.5, 0.5, true},     // a difference equal to the tolerance counts as equal
      {1.5, 1, 0.5, true},     // the difference is taken as an absolute value
      {1, 1.75, 0.5, false},
      {1.75, 1, 0.5, false},
      {2, 2, 0, true},
      {2, std::nextafter(2.0, 3.0), 0, false},
      {0.3, 0.3 + 5e-7, 1e-6, true},
      {0.3, 0.3 + 2e-6, 1e-6, false},
      {-1e-7, 1e-7, 1e-6, true},
      {1, 2, -1, false},       // a negative tolerance admits nothing
      {kNaN, 1, 0.5, true},    // NaN never compares greater, so it counts as equal
      {1, kNaN, 0.5, true},
      {1, 100, kNaN, true},
      {kInfinity, kInfinity, 0, true},  // inf - inf is NaN
      {kInfinity, 1, 1e300, false},
  };
  TZelkToolkit toolkit;
  for (const TCase& c : cases) {
    EXPECT_EQ(toolkit.NearlyEqual(c.x, c.y, c.tolerance), c.equal)
        << c.x << " vs " << c.y << " within " << c.tolerance;
  }
}

// One test for the whole debug.txt rule: its file lies in the executable's
// directory, shared by every case of this binary, so separate cases running in
// parallel would race on it.
TEST(ToolkitTest, DestructionSavesANonEmptyDebugLogBesideTheExecutable) {
  const std::filesystem::path debugFile =
      std::filesystem::path(ExecutablePath()).parent_path() / "debug.txt";

  SaveFileAtomically(debugFile, "earlier run\r\n");
  { TZelkToolkit toolkit; }
  EXPECT_EQ(ReadFile(debugFile), "earlier run\r\n") << "an empty log must leave the file alone";

  std::filesystem::remove(debugFile);
  { TZelkToolkit toolkit; }
  EXPECT_FALSE(std::filesystem::exists(debugFile)) << "an empty log must create no file";

  SaveFileAtomically(debugFile, "earlier run with a longer text\r\n");
  {
    TZelkToolkit toolkit;
    toolkit.AddDebugLine("first");
    toolkit.AddDebugLine("");
    toolkit.AddDebugLine("third line");
    EXPECT_EQ(ReadFile(debugFile), "earlier run with a longer text\r\n")
        << "adding lines must not write yet";
  }
  EXPECT_EQ(ReadFile(debugFile), "first\r\n\r\nthird line\r\n");
  std::filesystem::remove(debugFile);
}

TEST(ToolkitTest, AddDebugLineAppendsInOrder) {
  TZelkToolkit toolkit;
  toolkit.AddDebugLine("one");
  toolkit.AddDebugLine("two");
  ASSERT_EQ(toolkit.debugLog.Count(), 2);
  EXPECT_EQ(toolkit.debugLog[0], "one");
  EXPECT_EQ(toolkit.debugLog[1], "two");
  toolkit.debugLog.Clear();  // keeps this case from writing debug.txt
}

}  // namespace
