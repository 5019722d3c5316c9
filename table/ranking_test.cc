#include "table/ranking.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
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
  const auto kept = std::min(columns.size(), static_cast<std::size_t>(std::max(count, 0)));
  columns.erase(columns.begin() + static_cast<std::ptrdiff_t>(kept), columns.end());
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

// A row of distinct values more than the tolerance apart, in random order;
// with near ties, some values are then moved within the tolerance of others.
std::vector<double> DistinctRow(std::mt19937& random, int length, int nearTies) {
  std::vector<double> values;
  for (int j = 0; j < length; ++j) values.push_back(0.25 + j * 3 * kRankingTolerance);
  std::shuffle(values.begin(), values.end(), random);
  for (int k = 0; k < nearTies && length > 1; ++k) {
    values[random() % values.size()] = values[random() % values.size()] + 0.5 * kRankingTolerance;
  }
  return values;
}

// Rank's checked path (a range without near-equal values sorted by
// std::sort) and the header's steps give the same order, whole, head and
// cut, whenever the check comes: from the first partition on (budget 0), a
// little later, or as Rank itself has it; on rows with and without near
// ties, crafted or not.
TEST(RankingTest, TheCheckedPathGivesTheOrderOfTheHeadersSteps) {
  std::mt19937 random(31337);
  for (int round = 0; round < 1200; ++round) {
    const int length = 2 + static_cast<int>(random() % (round < 1000 ? 60 : 700));
    const int kind = round % 6;
    std::vector<double> values;
    int deepest = 0;
    if (kind == 0) values = DistinctRow(random, length, 0);
    if (kind == 1) values = DistinctRow(random, length, 1 + static_cast<int>(random() % 3));
    if (kind == 2) values = TieHeavyRow(random, length);
    if (kind >= 3) values = CraftedRankingRow(length, TRankingPart::Whole(), deepest);
    if (kind == 4) values[random() % values.size()] = values[random() % values.size()] - 0.5 * kRankingTolerance;
    if (kind == 5) values = CraftedRankingRow(length, TRankingPart::Cut(2), deepest);  // a tie at its top
    const int count = static_cast<int>(random() % static_cast<unsigned>(length + 1));
    for (const int budget : {0, 1, 4, ranking_detail::PartitionBudget(length)}) {
      const std::string what =
          "round " + std::to_string(round) + " kind " + std::to_string(kind) + " budget " + std::to_string(budget);
      auto ranked = [&](TRankingPart part) {
        std::vector<int> columns(values.size());
        for (std::size_t j = 0; j < columns.size(); ++j) columns[j] = static_cast<int>(j);
        ranking_detail::RankWithBudget(
            std::span<int>(columns), [&](int column) { return values[static_cast<std::size_t>(column)]; }, part,
            budget);
        return columns;
      };
      const std::vector<int> whole = ReferenceRanking(values, TRankingPart::Whole());
      ASSERT_EQ(ranked(TRankingPart::Whole()), whole) << what;
      const std::vector<int> head = ranked(TRankingPart::Head(count));
      ASSERT_TRUE(std::equal(head.begin(), head.begin() + count, whole.begin())) << what << " head " << count;
      ASSERT_EQ(SortedHead(ranked(TRankingPart::Cut(count)), count), SortedHead(whole, count))
          << what << " cut " << count;
    }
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

// Cause: the steps split a crafted row one entry at a time, so ranking it
// took time quadratic in its length (a crafted 50,000-cell file, hours).
// Counted in values read, not in time: the steps read about length^2 / 2.
TEST(RankingTest, FormerBugACraftedRowRanksInNLogNReads) {
  for (const TRankingPart part : {TRankingPart::Whole(), TRankingPart::Cut(2), TRankingPart::Head(11)}) {
    const int length = 8000;
    int deepest = 0;
    const std::vector<double> values = CraftedRankingRow(length, part, deepest);
    ASSERT_GT(deepest, length / 4);
    std::vector<int> columns(values.size());
    for (std::size_t j = 0; j < columns.size(); ++j) columns[j] = static_cast<int>(j);
    long reads = 0;
    Rank(
        std::span<int>(columns),
        [&](int column) {
          ++reads;
          return values[static_cast<std::size_t>(column)];
        },
        part);
    const long bound = 40L * length * std::bit_width(static_cast<unsigned>(length));
    EXPECT_LT(reads, bound) << "deepest " << deepest;
    EXPECT_EQ(SortedHead(columns, 2), SortedHead(ReferenceRanking(values, part), 2));
  }
}

}  // namespace
