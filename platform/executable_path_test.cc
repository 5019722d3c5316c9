#include "platform/executable_path.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

TEST(ExecutablePathTest, NamesThisTestProgram) {
  std::filesystem::path path = ExecutablePath();
  EXPECT_TRUE(path.is_absolute()) << path;
  EXPECT_EQ(path.filename(), "platform_system_test");
  EXPECT_TRUE(std::filesystem::is_regular_file(path)) << path;
}

}  // namespace
