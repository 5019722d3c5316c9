/*
 * Checks the hint texts that follow two kinds of failed run, comparing each returned text whole
 * with the one expected. For rating lists, lines go through the real table reader, and the error
 * it throws is handed to the hint function with the same lines. For similarity files, small tables
 * are built in memory and passed with the paths a run would have had. An expected empty text means
 * that no hint may be given.
 */
#include "driver/error_hints.h"

#include <memory>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "platform/exceptions.h"
#include "platform/text_list.h"
#include "table/TZelkPrimitiveTable.h"
#include "testing/test_tables.h"

namespace {

// The hint for the error that reading lines as the source data matrix
// "r.csv" really raises, so that a change of the reader's message shows.
std::string HintForReading(const std::vector<std::string>& lines) {
  // Declared outside the try block because the handler passes the same lines on to the hint.
  TTextList text;
  for (const std::string& line : lines) text.Append(line);
  try {
    // The table is built just for the error its constructor throws. The path here must equal the
    // one given to RatingListHint, which returns nothing unless the message starts with that path
    // and ": line ".
    TZelkPrimitiveTable table(text, TTextSource{"r.csv", 1});
  } catch (const Exception& error) {
    return RatingListHint(text, "r.csv", error.Message());
  }
  // Several cases expect an empty hint, so returning one without recording a failure would let
  // them pass even if the reader accepted the lines.
  ADD_FAILURE() << "the lines were read without an error";
  return "";
}

std::string RatingListHintFor(const std::string& name, int first, int second) {
  return "The first column names \"" + name + "\" on lines " + std::to_string(first) + " and " +
         std::to_string(second) +
         ", as a file of one rating a line (user, item, value) does, while nodeloom reads a matrix of one line per "
         "user: run nodeloom-prepare r.csv first, which writes that matrix and the two similarity files.";
}

TEST(RatingListHint, FollowsTheFirstRowNamedTwiceByteForByte) {
  struct {
    const char* shows;
    std::vector<std::string> lines;
    std::string expected;
  } cases[] = {
      {"a rating list with its header",
       {"userId,movieId,rating,timestamp", "1,31,2.5,1260759144", "1,1029,3.0,1260759179"},
       RatingListHintFor("1", 2, 3)},
      {"the repeat need not follow at once",
       {"user,item,value", "7,1,2", "8,1,3", "7,2,4"},
       RatingListHintFor("7", 2, 4)},
      {"names compared as the reader takes them (quotes and blanks dropped)",
       {"u,i,v", "\"ann lee\" ,1,2", "  \"ann lee\",2,3"},
       RatingListHintFor("ann lee", 2, 3)},
      {"a repeat in another letter case is a matrix's own fault", {",x,y", "anna,5,", "ANNA,1,1"}, ""},
      {"an earlier row fails first", {",x,y", "ann,1,2,3", "bob,1,2", "bob,3,4"}, ""},
      {"a row between the two fails first", {",x,y", "amy,1,2", "ann,1,2,3", "bob,1,2", "bob,3,4"}, ""},
      {"a column named twice fails before the rows", {",x,X", "bob,1,2", "bob,3,4"}, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(HintForReading(c.lines), c.expected) << c.shows;
}

// Sets the three paths that the similarity hint puts in its text. The first argument is the file
// given second on the command line, the other the file given third.
TRunArguments RunOf(const char* users, const char* items) {
  TRunArguments run;
  run.sourceDataPath = "ratings.csv";
  run.usersSimsPath = users;
  run.itemsSimsPath = items;
  return run;
}

TEST(SimilarityNamesHint, SaysWhichFileWasExpectedWhere) {
  // Users ann, bob and cat rate items x and y.
  const std::unique_ptr<TZelkPrimitiveTable> source = MakeTable({",x,y", "ann,4,", "bob,5,2", "cat,,3"});
  const std::unique_ptr<TZelkPrimitiveTable> users =
      MakeTable({",ann,bob,cat", "ann,1,0.9,0", "bob,0.9,1,0", "cat,0,0,1"});
  const std::unique_ptr<TZelkPrimitiveTable> items = MakeTable({",x,y", "x,1,0.1", "y,0.1,1"});
  const std::unique_ptr<TZelkPrimitiveTable> usersInCapitals = MakeTable({",ANN,Bob", "ANN,1,0", "Bob,0,1"});
  // "ann" is a row of the source, so the check passes over it and reports "dan", found among
  // neither rows nor columns.
  const std::unique_ptr<TZelkPrimitiveTable> otherUsers = MakeTable({",ann,dan", "ann,1,0", "dan,0,1"});
  const std::unique_ptr<TZelkPrimitiveTable> otherItems = MakeTable({",y,z", "y,1,0", "z,0,1"});
  // The table members are references, so the tables above must outlive this array.
  struct {
    const char* shows;
    const char* usersPath;
    const TZelkPrimitiveTable& usersTable;
    const char* itemsPath;
    const TZelkPrimitiveTable& itemsTable;
    std::string expected;
  } cases[] = {
      {"every name of its own kind", "u.csv", *users, "i.csv", *items, ""},
      {"names matched ignoring case", "u.csv", *usersInCapitals, "i.csv", *items, ""},
      {"swapped order", "i.csv", *items, "u.csv", *users,
       "i.csv, given second for the users' similarities, names items of ratings.csv (\"x\" is one of its columns), "
       "and u.csv, given third for the items' similarities, names its users (\"ann\" is one of its rows): the two "
       "similarity files seem to be in swapped order; give the users' similarities second and the items' third."},
      {"the items' file given second as well", "i.csv", *items, "i.csv", *items,
       "i.csv, given second for the users' similarities, names \"x\", an item of ratings.csv (one of its columns), "
       "where a user was expected: the users' similarities come second, the items' third."},
      {"the users' file given third as well", "u.csv", *users, "u.csv", *users,
       "u.csv, given third for the items' similarities, names \"ann\", a user of ratings.csv (one of its rows), "
       "where an item was expected: the users' similarities come second, the items' third."},
      {"a user the matrix does not hold", "u2.csv", *otherUsers, "i.csv", *items,
       "u2.csv, given second for the users' similarities, names \"dan\", which is neither a user nor an item of "
       "ratings.csv: the users' similarities must name the users of ratings.csv, its rows."},
      {"both files of another matrix, each named", "u2.csv", *otherUsers, "i2.csv", *otherItems,
       "u2.csv, given second for the users' similarities, names \"dan\", which is neither a user nor an item of "
       "ratings.csv: the users' similarities must name the users of ratings.csv, its rows. i2.csv, given third for "
       "the items' similarities, names \"z\", which is neither a user nor an item of ratings.csv: the items' "
       "similarities must name the items of ratings.csv, its columns."},
  };
  for (const auto& c : cases) {
    // The tables decide which hint is given; the paths just appear in its words.
    EXPECT_EQ(SimilarityNamesHint(RunOf(c.usersPath, c.itemsPath), *source, c.usersTable, c.itemsTable), c.expected)
        << c.shows;
  }
}

TEST(SimilarityNamesHint, NamesSharedByBothKindsCountAsTheFilesOwn) {
  // Numeric ids, as a ratings file without names gives them: users 1 and 2,
  // items 1 to 3. Given in swapped order, the users' file is found out by
  // item 3 alone, and the items' file, whose names are all items too, is
  // not blamed.
  const std::unique_ptr<TZelkPrimitiveTable> source = MakeTable({",1,2,3", "1,4,,1", "2,5,2,"});
  const std::unique_ptr<TZelkPrimitiveTable> users = MakeTable({",1,2", "1,1,0.5", "2,0.5,1"});
  const std::unique_ptr<TZelkPrimitiveTable> items = MakeTable({",1,2,3", "1,1,0,0", "2,0,1,0", "3,0,0,1"});
  // Names "1" and "2" are rows as well as columns, so "3" at index 2 is the first to count as the
  // other kind. The users' table yields no such name, so the swapped-order text, which needs one
  // from both files, gives way to the single-file hint.
  EXPECT_EQ(SimilarityNamesHint(RunOf("i.csv", "u.csv"), *source, *items, *users),
            "i.csv, given second for the users' similarities, names \"3\", an item of ratings.csv (one of its "
            "columns), where a user was expected: the users' similarities come second, the items' third.");
}

}  // namespace
