#include "platform/text_list.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/exceptions.h"
#include "platform/file_io.h"

namespace {

std::vector<std::string> LinesOf(std::string_view text) {
  TTextList list;
  list.SetText(text);
  std::vector<std::string> lines;
  for (int i = 0; i < list.Count(); ++i) lines.emplace_back(list[i]);
  return lines;
}

TEST(TextListTest, SplitsAtEveryKindOfLineEnd) {
  struct TCase {
    std::string text;
    std::vector<std::string> lines;
  };
  const TCase cases[] = {
      {"", {}},
      {"a", {"a"}},
      {"a\r\nb\nc\rd", {"a", "b", "c", "d"}},
      {"a\n", {"a"}},
      {"a\r\n", {"a"}},
      {"a\n\n", {"a", ""}},
      {"a\r\r\n", {"a", ""}},
      {"\n", {""}},
      {"\n\n", {"", ""}},
      {"a\n\rb", {"a", "", "b"}},
      {std::string("a\nb\0c\nd", 7), {"a", "b"}},
      {std::string("\0a", 2), {}},
  };
  for (const TCase& c : cases) EXPECT_EQ(LinesOf(c.text), c.lines) << c.text;
}

TEST(TextListTest, DeleteOutsideTheListRaisesAndKeepsTheList) {
  TTextList list;
  list.SetText("a\nb");
  EXPECT_THAT([&] { list.Delete(2); },
              testing::ThrowsMessage<EListError>("List index out of bounds (2); the list holds 2 items."));
  list.Delete(0);
  ASSERT_EQ(list.Count(), 1);
  EXPECT_EQ(list[0], "b");
  list.Delete(0);
  EXPECT_THAT([&] { list.Delete(0); },
              testing::ThrowsMessage<EListError>("List index out of bounds (0); the list holds 0 items."));
}

TEST(TextListTest, SavesEveryLineWithCrLfAndReadsItBack) {
  std::filesystem::path path = std::filesystem::path(testing::TempDir()) / "text_list_save.txt";
  TTextList list;
  list.Append("first");
  list.Append("");
  list.AppendJoined({"a", "", "bc", "d"});
  list.SaveToFile(path.string());
  TFileBytes bytes = ReadWholeFile(path.string());
  EXPECT_EQ(std::string(bytes.data.get(), bytes.size), "first\r\n\r\nabcd\r\n");

  TTextList loaded;
  loaded.LoadFromFile(path.string());
  ASSERT_EQ(loaded.Count(), 3);
  EXPECT_EQ(loaded[2], "abcd");
  std::filesystem::remove(path);
}

TEST(TextListTest, ManyLinesSurviveBufferGrowth) {
  TTextList list;
  for (int i = 0; i < 100000; ++i) list.Append(std::to_string(i));
  ASSERT_EQ(list.Count(), 100000);
  EXPECT_EQ(list[0], "0");
  EXPECT_EQ(list[99999], "99999");
  list.Clear();
  EXPECT_EQ(list.Count(), 0);
  list.Append("x");
  EXPECT_EQ(list.Line(0), "x");
}

}  // namespace
