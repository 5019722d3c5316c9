#include "table/list_table.h"

#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "testing/test_files.h"

namespace {

// Which files are told to be lists: the header compared byte for byte at
// its line, line ends of every kind, and enough lines after it.
TEST(FileHasTableHeader, TellsListsByTheirHeaderLine) {
  struct TCase {
    const char* what;
    std::string text;
    int skip;
    int after;
    bool list;
  };
  const std::string longFraming(100000, '#');
  const std::vector<TCase> cases = {
      {"ratings", "user,item,value\nann,film,4\n", 0, 0, true},
      {"ratings: the header alone", "user,item,value", 0, 0, true},
      {"ratings: CR line ends", "user,item,value\rann,film,4\r", 0, 0, true},
      {"ratings: a longer first line", "user,item,value,time\n", 0, 0, false},
      {"ratings: a shorter first line", "user,item,valu\n", 0, 0, false},
      {"ratings: letter case", "User,Item,Value\n", 0, 0, false},
      {"ratings: a blank after a comma", "user, item,value\n", 0, 0, false},
      {"ratings: a byte-order mark", "\xEF\xBB\xBFuser,item,value\n", 0, 0, false},
      {"ratings: a matrix", ",film,play\nann,4,\n", 0, 0, false},
      {"ratings: empty", "", 0, 0, false},
      {"neighbours", "a\nb\nsource,target,similarity\nx,y,1\nc\nd\n", 2, 2, true},
      {"neighbours: CR LF, no rows", "a\r\nb\r\nsource,target,similarity\r\n\r\n\r\n", 2, 2, true},
      {"neighbours: a last line without its line end", "a\nb\nsource,target,similarity\nc\nd", 2, 2, true},
      {"neighbours: long framing", longFraming + "\n\nsource,target,similarity\n\n\n", 2, 2, true},
      // Four lines hold only framing: read as the square route reads them.
      {"neighbours: four lines", "a\nb\nsource,target,similarity\nd\n", 2, 2, false},
      {"neighbours: the header first", "source,target,similarity\na\nb\nc\nd\n", 2, 2, false},
      {"neighbours: the header on line 2", "a\nsource,target,similarity\nb\nc\nd\n", 2, 2, false},
      {"neighbours: a square file", "a\nb\n,x,y\nx,1,0.5\ny,0.5,1\nc\nd\n", 2, 2, false},
  };
  for (const TCase& c : cases) {
    const std::string path = ProcessScratchDir().File("header.csv");
    WriteFile(path, c.text);
    const std::string_view header = c.skip == 0 ? kRatingListHeader : kNeighbourListHeader;
    EXPECT_EQ(FileHasTableHeader(path, c.skip, header, c.after), c.list) << c.what;
  }
  EXPECT_FALSE(FileHasTableHeader(ProcessScratchDir().File("no such file"), 0, kRatingListHeader, 0));
}

}  // namespace
