/*
 * Checks line splitting against a table of texts, then follows one scratch folder from creation
 * through writing, reading back and listing to its removal. The second test relies on an inner
 * scope to run the destructor before the final check.
 */
#include "testing/test_files.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(TestFilesTest, SplitLinesCutsAtTheGivenLineEndOnly) {
  using TLines = std::vector<std::string>;
  const struct {
    std::string text;
    const char* lineEnd;
    TLines lines;
  } cases[] = {
      {"", "\r\n", {}},
      {"a", "\r\n", {"a"}},
      {"a\r\n", "\r\n", {"a"}},
      {"a\r\nb", "\r\n", {"a", "b"}},
      {"a\r\n\r\nb\r\n", "\r\n", {"a", "", "b"}},
      {"\r\n\r\n", "\r\n", {"", ""}},
      // A lone LF or CR is part of a CR LF line.
      {"a\nb\rc\r\n", "\r\n", {"a\nb\rc"}},
      {"a\r\nb\n", "\n", {"a\r", "b"}},
      {"\nx\n\n", "\n", {"", "x", ""}},
  };
  for (const auto& c : cases) EXPECT_EQ(SplitLines(c.text, c.lineEnd), c.lines) << c.text;
}

TEST(TestFilesTest, ScratchDirWritesNamesAndRemovesItsFiles) {
  std::string folder;
  {
    const TScratchDir dir("scratch-test");
    folder = dir.Path().string();
    // The explicit length 6 keeps the zero byte; taken as a C string, the literal would stop after
    // "1,".
    const std::string file = dir.Write("b.csv", std::string("1,\0x\r\n", 6));
    EXPECT_EQ(file, dir.File("b.csv"));
    EXPECT_EQ(ReadFile(file), std::string("1,\0x\r\n", 6));
    dir.Write("a.csv", "");
    EXPECT_EQ(dir.Entries(), (std::vector<std::string>{"a.csv", "b.csv"}));
  }
  EXPECT_FALSE(std::filesystem::exists(folder));
}

}  // namespace
