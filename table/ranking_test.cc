#include "table/ranking.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <functional>
#include <limits>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "table/TZelkPrimitiveTable.h"
#include "table/ranking_test_util.h"

namespace {

// The positions of values in the order Rank leaves them.
std::vector<int> Ranking(const std::vector<double>& values, TRankingPart part) {
  struct TEntry {
    double value;
    int column;
  };
  std::vector<TEntry> entries;
  for (std::size_t j = 0; j < values.size(); ++j) entries.push_back({values[j], static_cast<int>(j)});
  Rank(
      std::span<TEntry>(entries), [](const TEntry& entry) { return entry.value; }, part);
  std::vector<int> columns;
  for (const TEntry& entry : entries) columns.push_back(entry.column);
  return columns;
}

std::vector<int> SortedHead(std::vector<int> columns, int count) {
  columns.resize(std::min(columns.size(), static_cast<std::size_t>(std::max(count, 0))));
  std::sort(columns.begin(), columns.end());
  return columns;
}

// A row drawn with long runs of equal and near-equal values on both sides of
// the tolerance, where the order is the sort's own.
std::vector<double> TieHeavyRow(std::mt19937& random, int length) {
  const double bases[] = {1.0, 0.9, 0.5, 0.3, 0.0, -1.0};
  const double offsets[] = {0.0, 0.0, 0.0, 4e-7, -4e-7, 9e-7, -9e-7, 1e-6, 1.1e-6, -1.1e-6, 2e-6};
  const unsigned first = static_cast<unsigned>(random() % std::size(bases));
  const unsigned distinct = 1 + static_cast<unsigned>(random() % 4);
  std::vector<double> values;
  for (int j = 0; j < length; ++j) {
    values.push_back(bases[(first + random() % distinct) % std::size(bases)] + offsets[random() % std::size(offsets)]);
  }
  return values;
}

TEST(RankingTest, ComparesByValueWithTheTolerance) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct TCase {
    double first;
    double second;
    int expected;
  };
  const TCase cases[] = {
      {0.5, 0.3, -1},
      {0.3, 0.5, 1},
      {0.3, 0.3, 0},
      {0.3 + 9e-7, 0.3, 0},
      {0.3 + 1.1e-6, 0.3, -1},
      {0.3, 0.3 + 1.1e-6, 1},
      {0.0, kRankingTolerance, 0},
      {0.0000010000000001, 0.0, -1},
      {nan, 1.0, 0},
      {1.0, nan, 0},
      {inf, inf, 0},
      {inf, 1e300, -1},
      {-inf, 0.0, 1},
      {-0.0, 0.0, 0},
  };
  for (const TCase& c : cases) {
    EXPECT_EQ(CompareRanked(c.first, c.second), c.expected) << c.first << " " << c.second;
  }
}

// The whole ranking, its head and its cut, against the header's steps on
// rows full of ties: the whole order is the same, a head keeps the first
// entries in order, a cut the same entries before it.
TEST(RankingTest, GivesTheOrderOfTheHeadersStepsWholeHeadAndCut) {
  std::mt19937 random(20240613);
  for (int round = 0; round < 3000; ++round) {
    const int length = round < 2800 ? static_cast<int>(random() % 40) : 100 + static_cast<int>(random() % 400);
    const std::vector<double> values = TieHeavyRow(random, length);
    const std::vector<int> whole = ReferenceRanking(values, TRankingPart::Whole());
    ASSERT_EQ(Ranking(values, TRankingPart::Whole()), whole) << "round " << round;
    const int count = static_cast<int>(random() % static_cast<unsigned>(length + 2)) - 1;
    const std::vector<int> head = Ranking(values, TRankingPart::Head(count));
    for (int k = 0; k < count && k < length; ++k) {
      ASSERT_EQ(head[static_cast<std::size_t>(k)], whole[static_cast<std::size_t>(k)])
          << "round " << round << " head " << count << " entry " << k;
    }
    ASSERT_EQ(SortedHead(Ranking(values, TRankingPart::Cut(count)), count), SortedHead(whole, count))
        << "round " << round << " cut " << count;
  }
}

TEST(RankingTest, APartThatNeedsNothingMovesNothing) {
  const std::vector<double> values = {0.1, 0.4, 0.2, 0.9, 0.3};
  const std::vector<int> unmoved = {0, 1, 2, 3, 4};
  EXPECT_EQ(Ranking(values, TRankingPart::Head(0)), unmoved);
  EXPECT_EQ(Ranking(values, TRankingPart::Cut(0)), unmoved);
  EXPECT_EQ(Ranking(values, TRankingPart::Cut(5)), unmoved);
  EXPECT_EQ(Ranking(values, TRankingPart::Head(std::numeric_limits<int>::min())), unmoved);
  EXPECT_EQ(Ranking(values, TRankingPart::Cut(std::numeric_limits<int>::min())), unmoved);
  EXPECT_EQ(Ranking(values, TRankingPart::Whole()), (std::vector<int>{3, 1, 4, 2, 0}));
}

// ---- Former bugs -------------------------------------------------------------

// Cause: both sorts recursed into the left part whatever its size, so a
// crafted row of n cells recursed n deep and overflowed a small stack.
TEST(RankingTest, FormerBugACraftedRowRanksUnderASmallStack) {
  const int length = 8000;
  const std::size_t stack = 256 * 1024;

  // The table's ranked list of a row crafted against the whole ranking.
  int deepest = 0;
  const std::vector<double> values = CraftedRankingRow(length, TRankingPart::Whole(), deepest);
  ASSERT_GT(deepest, length / 4);  // the left-first recursion goes deep on it
  std::vector<std::string> columns;
  for (int j = 0; j < length; ++j) {
    std::string name("c");
    name += std::to_string(j);
    columns.push_back(name);
  }
  TZelkPrimitiveTable table({"r"}, columns);
  table.WriteRow(0, values.data());
  for (int j = 0; j < length; ++j) table.GetCell(0, j).SetAuxValue(static_cast<double>(j));
  std::vector<int> ranked;
  RunWithStack(stack, [&] {
    TZelkCellList list;
    table.GetRankedRowCells(0, list);
    for (const TZelkCellRef& cell : list) ranked.push_back(static_cast<int>(cell.GetAuxValue()));
  });
  EXPECT_EQ(ranked, ReferenceRanking(values, TRankingPart::Whole()));

  // The cut of a row crafted against the cut at 2, as the neighbour cut
  // of a neighbour size of 1 ranks it.
  const std::vector<double> cutValues = CraftedRankingRow(length, TRankingPart::Cut(2), deepest);
  ASSERT_GT(deepest, length / 4);
  std::vector<int> cut;
  RunWithStack(stack, [&] { cut = Ranking(cutValues, TRankingPart::Cut(2)); });
  EXPECT_EQ(SortedHead(cut, 2), SortedHead(ReferenceRanking(cutValues, TRankingPart::Cut(2)), 2));
}

}  // namespace
