#include "graph/strong_cells.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <deque>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "graph/component_linking.h"
#include "graph/graph_elements.h"
#include "graph/graph_test_util.h"
#include "graph/graphxml.h"
#include "graph/node_selection.h"
#include "platform/console.h"
#include "platform/exceptions.h"
#include "testing/console_capture.h"

namespace {

constexpr double kGap = std::numeric_limits<double>::quiet_NaN();

// What the index says of each row: its columns, or "-" when not indexed.
std::vector<std::string> DescribeIndex(const TStrongCells& strong, int rows) {
  std::vector<std::string> rowTexts;
  for (int i = 0; i < rows; ++i) {
    if (!strong.IsIndexed(i)) {
      rowTexts.push_back("-");
      continue;
    }
    std::string text;
    for (int j : strong.Columns(i)) text += NumberedName(text.empty() ? "" : " ", j);
    rowTexts.push_back(text);
  }
  return rowTexts;
}

TEST(StrongCellsTest, ListsTheCellsAboveTheThresholdOfCompleteRows) {
  struct TCase {
    std::string title;
    std::vector<std::vector<double>> values;
    double threshold;
    std::vector<std::string> rows;
  };
  const TCase cases[] = {
      {"strictly above, diagonal left out",
       {{1.0, 0.5, 0.6}, {0.5, 1.0, -1.0}, {0.9, 0.7, 1.0}},
       0.5,
       {"2", "", "0 1"}},
      {"a gap anywhere, the diagonal too, leaves the row to the scan",
       {{1.0, kGap, 0.6}, {0.5, kGap, 0.2}, {0.9, 0.7, 1.0}},
       0.5,
       {"-", "-", "0 1"}},
      {"cut values count below -1", {{1.0, -1.0}, {-1.0, 1.0}}, -1.5, {"1", "0"}},
      {"empty table", {}, 0.5, {}},
  };
  for (const TCase& c : cases) {
    const auto table = MakeSquareTable(c.values);
    EXPECT_EQ(DescribeIndex(TStrongCells(*table, c.threshold), table->RowCount()), c.rows) << c.title;
  }
}

TEST(StrongCellsTest, LeavesRowsWithManyCellsAboveTheThresholdToTheScan) {
  // 70 nodes: row 0 has 64 partners above the threshold, row 1 has 65.
  const int size = 70;
  std::vector<std::vector<double>> values(size, std::vector<double>(size, 0.1));
  for (int j = 1; j <= 64; ++j) values[0][static_cast<std::size_t>(j)] = 0.9;
  for (int j = 2; j <= 66; ++j) values[1][static_cast<std::size_t>(j)] = 0.9;
  const auto table = MakeSquareTable(values);
  const TStrongCells strong(*table, 0.5);
  ASSERT_TRUE(strong.IsIndexed(0));
  EXPECT_EQ(strong.Columns(0).size(), 64U);
  EXPECT_FALSE(strong.IsIndexed(1));
  EXPECT_TRUE(strong.IsIndexed(2));
}

// Long rows of -1.0 with a few strong cells, written back as the pruning
// writes them, are indexed from their listed cells exactly as read rows
// are: the diagonal left out, and a row one partner past the limit (64, or
// a sixteenth of the row: 68 here) left to the scan.
TEST(StrongCellsTest, FilledRowsAreIndexedAsReadRows) {
  const int size = 1100;
  std::vector<std::vector<double>> values(size, std::vector<double>(size, -1.0));
  for (int i = 0; i < size; ++i) values[static_cast<std::size_t>(i)][static_cast<std::size_t>(i)] = 1.0;
  for (int j = 1; j <= 68; ++j) values[0][static_cast<std::size_t>(j * 7)] = 0.9;
  for (int j = 1; j <= 69; ++j) values[1][static_cast<std::size_t>(j * 7)] = 0.9;
  values[2][5] = 0.6;
  values[2][1099] = 0.50001;
  values[2][700] = 0.5;
  const auto read = MakeSquareTable(values);
  const auto rewritten = MakeSquareTable(values);
  RewriteCompleteRows(*rewritten);
  const TStrongCells fromRead(*read, 0.5);
  const TStrongCells fromFilled(*rewritten, 0.5);
  EXPECT_EQ(DescribeIndex(fromFilled, size), DescribeIndex(fromRead, size));
  ASSERT_TRUE(fromFilled.IsIndexed(0));
  EXPECT_EQ(fromFilled.Columns(0).size(), 68U);
  EXPECT_FALSE(fromFilled.IsIndexed(1));
  ASSERT_TRUE(fromFilled.IsIndexed(2));
  EXPECT_EQ(std::vector<int>(fromFilled.Columns(2).begin(), fromFilled.Columns(2).end()), (std::vector<int>{5, 1099}));
}

// The similarity edges and the linking done the plain way, every cell read
// with GetValue in the order stated for them: the model the indexed scans
// must match line for line, progress for progress and error for error.
void EdgesCellByCell(TTextList& lines, const TZelkPrimitiveTable& table, double threshold, bool show) {
  const int n = table.RowCount();
  for (int i = 0; i < n; ++i) {
    for (int j = i + 1; j < n; ++j) {
      const double value = table.GetValue(i, j);
      if (value > threshold) AppendSimilarityEdge(lines, "rowEdge", "row_", i, j, value);
    }
    Console().WriteProgress(static_cast<double>(i) / n * 100.0);
  }
  auto isolated = [&](int node) {
    for (int x = 0; x < n; ++x) {
      if (x != node && table.GetValue(node, x) > threshold) return false;
    }
    return true;
  };
  auto holds = [](const auto& list, int node) { return std::find(list.begin(), list.end(), node) != list.end(); };
  std::deque<int> queue;
  std::vector<int> done;
  std::vector<int> excluded;
  if (show) {
    for (int i = 0; i < n; ++i) {
      if (isolated(i)) {
        excluded.push_back(i);
      } else if (queue.empty()) {
        queue.push_back(i);
      }
    }
  } else if (n > 0) {
    queue.push_back(0);
  }
  while (done.size() + excluded.size() < static_cast<std::size_t>(n)) {
    while (!queue.empty()) {
      const int c = queue.front();
      queue.pop_front();
      for (int x = 0; x < n; ++x) {
        if (x == c || holds(excluded, x)) continue;
        if (table.GetValue(c, x) > threshold && !holds(done, x) && !holds(queue, x)) queue.push_back(x);
      }
      done.push_back(c);
    }
    if (done.size() + excluded.size() == static_cast<std::size_t>(n)) break;
    const int last = done.back();
    int next = last;
    do {
      next = (next + 1) % n;
    } while (next == last || holds(excluded, next) || holds(done, next));
    AppendInvisibleEdge(lines, "row_", last, next);
    queue.push_back(next);
  }
  Console().WriteProgressEnd();
  lines.Append("");
  Console().Write("\n");
}

// The lines, console text and error message of one way of writing a
// table's edges.
template <typename TWrite>
std::string Outcome(TWrite write) {
  TTextList lines;
  TConsoleCapture console;
  std::string error = "none";
  try {
    write(lines);
  } catch (const Exception& failure) {
    error = failure.what();
  }
  std::string text;
  for (const std::string& line : LinesOf(lines)) text += line + "\n";
  return text + "console: " + console.Text() + "\nerror: " + error;
}

// Random tables as pruning and node selection leave them (mostly -1.0, a
// few strong cells; every other round written back as the pruning writes
// them, so that long rows take the filled form), some with gaps anywhere, some with rows dense above the
// threshold, and with rows and columns deleted so that the table's columns
// are no longer stored in order: the indexed scans write, report and fail
// exactly as the cell-by-cell model.
TEST(StrongCellsTest, EdgesAndLinkingMatchTheCellByCellScan) {
  std::mt19937 random(4711);
  for (int round = 0; round < 600; ++round) {
    const int size = 1 + static_cast<int>(random() % (round % 4 == 0 ? 90 : 12));
    const double threshold = round % 5 == 0 ? -1.5 : 0.5;
    const unsigned density = 2 + static_cast<unsigned>(random() % 30);  // one strong cell in density
    const bool denseRows = round % 3 == 0;
    const unsigned gaps = round % 2 == 0 ? 0 : 1 + static_cast<unsigned>(random() % 3);
    std::vector<std::vector<double>> values(static_cast<std::size_t>(size),
                                            std::vector<double>(static_cast<std::size_t>(size), -1.0));
    for (int i = 0; i < size; ++i) {
      const bool dense = denseRows && random() % 4 == 0;
      for (int j = 0; j < size; ++j) {
        double& value = values[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)];
        if (i == j)
          value = 1.0;
        else if (dense || random() % density == 0)
          value = 0.5 + static_cast<double>(random() % 5) / 10.0;
      }
    }
    for (unsigned k = 0; k < gaps; ++k) {
      values[random() % static_cast<unsigned>(size)][random() % static_cast<unsigned>(size)] = kGap;
    }
    const auto table = MakeSquareTable(values);
    // Every other round, the complete rows as the pruning writes them.
    if (round % 2 == 1) RewriteCompleteRows(*table);
    TZelkNameList removed;
    for (int i = 0; i < size; ++i) {
      if (size > 3 && random() % 6 == 0) removed.Append(table->RowNames()[i]);
    }
    DeleteNamedNodes(*table, removed);
    const bool show = random() % 2 == 0;

    const std::string expected = Outcome([&](TTextList& lines) { EdgesCellByCell(lines, *table, threshold, show); });
    const std::string actual =
        Outcome([&](TTextList& lines) { AddSimilarityEdges(lines, *table, threshold, "rowEdge", "row_", show); });
    ASSERT_EQ(actual, expected) << "round " << round << ", size " << size << ", show " << show;
  }
}

}  // namespace
