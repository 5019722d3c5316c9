// The names written for ids: taken from a name file or kept as ids, double
// quotes as apostrophes, collisions ignoring case told apart, and the
// fields that nodeloom's reader reads back as the names.
#include "prepare/names.h"

#include <gmock/gmock.h>

#include <map>

#include "gtest/gtest.h"
#include "platform/exceptions.h"
#include "platform/xml_text.h"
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
  SetCodesetForTesting("UTF-8");
  TScratchDir folder("prepare");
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
      {"u.item: pipes, empty fields, a URL",
       "1|Toy Story (1995)|01-Jan-1995||http://us.imdb.com/M/title-exact?Toy%20Story%20(1995)|0|0|1\n",
       {{"1", "Toy Story (1995)"}}},
      {"UTF-8 stays as it is", "4,Caf\xC3\xA9\n", {{"4", "Caf\xC3\xA9"}}},
      // Not UTF-8: Latin-1 (u.item's), and Windows-1252's own characters.
      {"Latin-1", "5|Mis\xE9rables, Les (1995)|x\n", {{"5", "Mis\xC3\xA9rables, Les (1995)"}}},
      {"Windows-1252", "6,Director\x92s Cut \x80\n", {{"6", "Director\xE2\x80\x99s Cut \xE2\x82\xAC"}}},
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
              ::testing::ThrowsMessage<Exception>(path + ": line 1: a quoted field has no closing quote"));
  SetCodesetForTesting(nullptr);
}

// Where the documents need UTF-8, a file that is not UTF-8 is read as
// Windows-1252, unless a byte-order mark says it is UTF-8; in a locale of
// another character set its bytes are that set's text and stay as they are.
TEST(NamesTest, FilesThatAreNotUtf8FollowTheLocale) {
  TScratchDir folder("prepare");
  const std::string latin1 = folder.Write("latin1.txt", "1,Caf\xE9\n");
  const std::string marked = folder.Write("marked.txt",
                                          "\xEF\xBB\xBF"
                                          "1,Ok\n2,Caf\xE9\n");
  const struct {
    const char* codeset;
    std::string path;
    std::string name;   // of id 1, or empty when reading fails
    int recoded;        // names read as Windows-1252
    std::string error;  // when reading fails
  } cases[] = {
      {"UTF-8", latin1, "Caf\xC3\xA9", 1, ""},
      {"ANSI_X3.4-1968", latin1, "Caf\xC3\xA9", 1, ""},
      {"ISO-8859-1", latin1, "Caf\xE9", 0, ""},
      {"UTF-8", marked, "", 0, marked + ": line 2: the name holds bytes that are not UTF-8 (0xE9)"},
  };
  for (const auto& c : cases) {
    SetCodesetForTesting(c.codeset);
    if (c.error.empty()) {
      const TNameFile file = ReadNameFile(c.path);
      EXPECT_EQ(file.names.at("1"), c.name) << c.codeset;
      EXPECT_EQ(file.namesReadAsWindows1252, c.recoded) << c.codeset;
    } else {
      EXPECT_THAT([&] { ReadNameFile(c.path); }, ::testing::ThrowsMessage<Exception>(c.error)) << c.codeset;
    }
  }
  SetCodesetForTesting(nullptr);
}

// Former bugs: faults once found, each with its cause.

// One Latin-1 name among UTF-8 ones made the whole file read as
// Windows-1252: every UTF-8 name became mojibake and every UTF-8 id stopped
// matching the ratings' ids. Each name is now read on its own and ids stay
// the bytes they are.
TEST(NamesFormerBugsTest, OneLatin1NameLeavesTheUtf8NamesAndEveryIdAsTheyAre) {
  TScratchDir folder("prepare");
  SetCodesetForTesting("UTF-8");
  const TNameFile file = ReadNameFile(folder.Write("films.csv",
                                                   "id,title\n1,Am\xC3\xA9lie (2001)\n2,Caf\xE9 Society\n"
                                                   "caf\xC3\xA9,Na\xC3\xAFve\ncaf\xE9,Ren\xE9"
                                                   "e\n"));
  SetCodesetForTesting(nullptr);
  const std::map<std::string, std::string> expected{{"id", "title"},
                                                    {"1", "Am\xC3\xA9lie (2001)"},
                                                    {"2", "Caf\xC3\xA9 Society"},
                                                    {"caf\xC3\xA9", "Na\xC3\xAFve"},
                                                    {"caf\xE9",
                                                     "Ren\xC3\xA9"
                                                     "e"}};
  EXPECT_EQ((std::map<std::string, std::string>(file.names.begin(), file.names.end())), expected);
  EXPECT_EQ(file.namesReadAsWindows1252, 2);
}

}  // namespace
