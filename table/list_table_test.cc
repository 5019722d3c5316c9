/*
 * Checks how list files are recognised and read into a sparse table. One test writes small texts
 * to a scratch file and asks whether the expected header stands at its line. The other builds a
 * long random list together with a simple model of it in maps, reads the text through TTextList
 * into a TListTable, and compares names, columns and values with the model. It then reads the same
 * lines again while one worker thread is refused, and expects an identical table.
 */
#include "table/list_table.h"

#include <algorithm>
#include <atomic>
#include <map>
#include <memory>
#include <random>
#include <span>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "gtest/gtest.h"
#include "platform/parallel.h"
#include "testing/test_files.h"

namespace {

// Which files are told to be lists: the header compared byte for byte at
// its line, line ends of every kind, and enough lines after it.
TEST(FileHasTableHeader, TellsListsByTheirHeaderLine) {
  // skip counts the lines before the header and after the lines that must follow it. With 2 and 2,
  // five lines pass even if the last has no line end, while four lines fail because only one
  // follows the header.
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
    // The cases share one path, so each file must be checked before the next is written.
    const std::string path = ProcessScratchDir().File("header.csv");
    WriteFile(path, c.text);
    const std::string_view header = c.skip == 0 ? kRatingListHeader : kNeighbourListHeader;
    EXPECT_EQ(FileHasTableHeader(path, c.skip, header, c.after), c.list) << c.what;
  }
  // A file that cannot be opened counts as no list.
  EXPECT_FALSE(FileHasTableHeader(ProcessScratchDir().File("no such file"), 0, kRatingListHeader, 0));
}

}  // namespace

namespace {

// A list read on several threads gives the table a plain reading of its
// lines gives: names in order of first appearance, each row's cells by
// column with their values, a neighbour line setting both cells and an
// unlisted diagonal listed as 1.
TEST(TListTable, ReadsTheTableOfALongListInAnyLineOrder) {
  // The generator runs on from the ratings pass into the neighbours pass, so an extra draw in the
  // first changes the data of the second.
  std::mt19937 random(5);
  for (const bool neighbours : {false, true}) {
    // Distinct pairs in random order, some names quoted or spaced.
    std::vector<std::pair<int, int>> pairs;
    for (int a = 0; a < 3000; ++a) {
      for (int k = 0; k < 60; ++k) {
        const int b = static_cast<int>(random() % 3000);
        // Keeping only a < b means no pair occurs in both orders and no line sets a diagonal cell,
        // so each expected cell has a single source.
        if (!neighbours || a < b) pairs.push_back({a, b});
      }
    }
    // unique drops only adjacent duplicates, hence the sort first. A pair left twice would make
    // its value depend on which line wins. The shuffle then removes the order again.
    std::sort(pairs.begin(), pairs.end());
    pairs.erase(std::unique(pairs.begin(), pairs.end()), pairs.end());
    std::shuffle(pairs.begin(), pairs.end(), random);
    // The text of a name in a line (quoted with a blank inside, or with
    // blanks outside that the reader drops) and the name it reads as.
    auto name = [&](const char* prefix, int k) {
      // The test for 7 comes first, so 35 is quoted, not padded. 7 is written as a quoted " u7"
      // and 5 as u5 with a blank on each side.
      const char* open = k % 7 == 0 ? "\" " : (k % 5 == 0 ? " " : "");
      const char* close = k % 7 == 0 ? "\"" : (k % 5 == 0 ? " " : "");
      std::string text = open;
      text += prefix;
      text += std::to_string(k);
      text += close;
      return text;
    };
    auto nameRead = [&](const char* prefix, int k) {
      // Only the blank inside quotes survives reading: 7 gives " u7" with its blank, 5 gives plain
      // "u5".
      std::string text = k % 7 == 0 ? " " : "";
      text += prefix;
      text += std::to_string(k);
      return text;
    };
    const char* second = neighbours ? "u" : "i";
    std::string text = neighbours ? "frame\nframe\nsource,target,similarity\n" : "user,item,value\n";
    std::vector<std::string> rows;
    std::vector<std::string> columns;
    std::map<std::string, int> rowOf;
    std::map<std::string, int> columnOf;
    std::map<std::pair<int, int>, double> cells;
    auto node = [](std::vector<std::string>& names, std::map<std::string, int>& of, const std::string& n) {
      // The next free index is the current size of names, so a new name gets its position in names
      // and a known one keeps its first index.
      auto [found, added] = of.try_emplace(n, static_cast<int>(names.size()));
      if (added) names.push_back(n);
      return found->second;
    };
    for (std::size_t line = 0; line < pairs.size(); ++line) {
      const auto [a, b] = pairs[line];
      const double value = static_cast<double>(line % 1000) / 1000.0;
      text += name("u", a) + "," + name(second, b) + "," + std::to_string(value) + "\n";
      // The row name is numbered before the column name. For neighbours both share one numbering,
      // so swapping these statements would change the expected order of first appearance.
      const int row = node(rows, rowOf, nameRead("u", a));
      const int column = neighbours ? node(rows, rowOf, nameRead("u", b)) : node(columns, columnOf, nameRead("i", b));
      // The expected value is parsed back from the written six decimals, since the comparison
      // below is exact.
      cells[{row, column}] = std::stod(std::to_string(value));
      if (neighbours) cells[{column, row}] = cells[{row, column}];
    }
    if (neighbours) {
      text += "frame\nframe\n";
      // This waits until all the lines are in, when rows holds every name. try_emplace would leave
      // a listed diagonal cell as it is.
      for (int k = 0; k < static_cast<int>(rows.size()); ++k) cells.try_emplace({k, k}, 1.0);
    }
    TTextList lines;
    lines.SetText(text);
    const std::unique_ptr<TListTable> table =
        neighbours ? TListTable::ReadNeighbours(lines, "n.csv") : TListTable::ReadRatings(lines, "r.csv");
    // Stops the test on a wrong count, before the loop indexes rows with the table's row numbers.
    ASSERT_EQ(table->RowCount(), static_cast<int>(rows.size()));
    for (int k = 0; k < table->RowCount(); ++k) ASSERT_EQ(table->RowNames()[k], rows[static_cast<std::size_t>(k)]);
    if (!neighbours) {
      ASSERT_EQ(table->ColumnCount(), static_cast<int>(columns.size()));
      for (int k = 0; k < table->ColumnCount(); ++k) {
        ASSERT_EQ(table->ColumnNames()[k], columns[static_cast<std::size_t>(k)]);
      }
    }
    std::map<std::pair<int, int>, double> read;
    for (int row = 0; row < table->RowCount(); ++row) {
      const std::span<const std::int32_t> columnsOfRow = table->Columns(row);
      ASSERT_TRUE(std::is_sorted(columnsOfRow.begin(), columnsOfRow.end())) << row;
      for (std::size_t k = 0; k < columnsOfRow.size(); ++k) read[{row, columnsOfRow[k]}] = table->Values(row)[k];
    }
    EXPECT_EQ(read, cells) << (neighbours ? "neighbours" : "ratings");

    // A reading thread that cannot start leaves its lines to the others.
    static std::atomic<int> refused{0};
    // The counter is static so that the hook, which captures nothing, can reach it; it therefore
    // keeps its count between passes and must be reset.
    refused = 0;
    SetThreadStartHookForTesting([](int worker) {
      if (worker == 1) {
        ++refused;
        // The same kind of exception std::thread throws when the system cannot start a thread.
        throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
      }
    });
    const std::unique_ptr<TListTable> again =
        neighbours ? TListTable::ReadNeighbours(lines, "n.csv") : TListTable::ReadRatings(lines, "r.csv");
    // The hook is global, so it is removed before anything else can start threads.
    SetThreadStartHookForTesting(nullptr);
    // With several processors the refusal must really have happened, or the second reading would
    // prove nothing. With one, no worker 1 is expected.
    EXPECT_EQ(refused.load() > 0, UsableProcessorCount() > 1);
    ASSERT_EQ(again->RowCount(), table->RowCount());
    std::map<std::pair<int, int>, double> readAgain;
    for (int row = 0; row < again->RowCount(); ++row) {
      EXPECT_EQ(again->RowNames()[row], table->RowNames()[row]);
      for (std::size_t k = 0; k < again->Columns(row).size(); ++k) {
        readAgain[{row, again->Columns(row)[k]}] = again->Values(row)[k];
      }
    }
    EXPECT_EQ(readAgain, read) << (neighbours ? "neighbours" : "ratings");
  }
}

}  // namespace
