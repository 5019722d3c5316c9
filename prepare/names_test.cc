// The names written for ids: taken from a name file or kept as ids, double
// quotes as apostrophes, collisions ignoring case told apart, and the
// fields that nodeloom's reader reads back as the names.
#include "prepare/names.h"

#include <gmock/gmock.h>

#include "gtest/gtest.h"
#include "platform/exceptions.h"
#include "prepare/prepare_test_util.h"

namespace {

TEST(NamesTest, DisplayNamesAreUniqueIgnoringCase) {
  TNameFile file;
  file.names = {{"1", "Heat (1995)"}, {"2", "heat (1995)"}, {"3", "\"Quoted\" Title"}, {"4", ""}, {"9", "Unused"}};
  const struct {
    std::vector<std::string> ids;
    const TNameFile* file;
    std::vector<std::string> expected;
  } cases[] = {
      {{"1", "2", "3", "4", "5"}, &file, {"Heat (1995) [1]", "heat (1995) [2]", "'Quoted' Title", "4", "5"}},
      // Ids that differ only in case stay equal after their ids; positions
      // tell them apart.
      {{"A", "a", "b"}, nullptr, {"A [A] [#1]", "a [a] [#2]", "b"}},
      // A name equal to another once its id is appended is told apart too.
      {{"x", "X", "x [X]"}, nullptr, {"x [x] [#1]", "X [X] [#2]", "x [X] [#3]"}},
      {{"id\"1"}, nullptr, {"id'1"}},
  };
  for (const auto& c : cases) EXPECT_EQ(MakeDisplayNames(c.ids, c.file), c.expected) << c.ids[0];
}

TEST(NamesTest, FieldsAreQuotedWhereNodeloomsReaderWouldChangeThem) {
  EXPECT_EQ(NameField("plain"), "plain");
  EXPECT_EQ(NameField("two words"), "\"two words\"");
  EXPECT_EQ(NameField(" lead"), "\" lead\"");
  EXPECT_EQ(NameField("tab\there"), "\"tab\there\"");
  EXPECT_EQ(NameField("a,b"), "\"a,b\"");
  EXPECT_EQ(NameField("it's"), "it's");
}

TEST(NamesTest, NameFilesInEveryForm) {
  TScratchFolder folder;
  const struct {
    const char* shows;
    std::string text;
    std::vector<std::pair<std::string, std::string>> expected;
  } cases[] = {
      {"movies.csv with quoted titles",
       "movieId,title,genres\r\n1,\"Heat, The (1995)\",Action|Crime\r\n",
       {{"movieId", "title"}, {"1", "Heat, The (1995)"}}},
      {"movies.dat", "1::Toy Story (1995)::Animation\n", {{"1", "Toy Story (1995)"}}},
      {"tabs", "7\tSeven Samurai\t1954\n", {{"7", "Seven Samurai"}}},
      {"blanks: the rest of the line", "7 Seven  Samurai \n\n8 Ran\n", {{"7", "Seven  Samurai"}, {"8", "Ran"}}},
      {"a quoted title holding double colons", "5,\"Dune :: Part Two\",Sci-Fi\n", {{"5", "Dune :: Part Two"}}},
      {"semicolons, a comma in a title",
       "2;American President, The (1995);Comedy\n",
       {{"2", "American President, The (1995)"}}},
      {"commas, a tab in a title", "3,Tab\tTitle\n", {{"3", "Tab\tTitle"}}},
  };
  for (const auto& c : cases) {
    const TNameFile file = ReadNameFile(folder.Write("n.txt", c.text));
    EXPECT_EQ(file.names.size(), c.expected.size()) << c.shows;
    for (const auto& [id, name] : c.expected) {
      ASSERT_EQ(file.names.count(id), 1U) << c.shows << " " << id;
      EXPECT_EQ(file.names.at(id), name) << c.shows;
    }
  }
  const std::string path = folder.Write("bad.csv", "1,\"open\n");
  EXPECT_THAT([&] { ReadNameFile(path); },
              ::testing::ThrowsMessage<Exception>(path + ":1: a quoted field has no closing quote"));
}

}  // namespace
