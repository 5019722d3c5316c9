#include "table/ranking.h"

#include <pthread.h>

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

namespace {

// An item being ranked: its value and where it stood before.
struct TEntry {
  double value;
  int column;
};

double ValueOf(const TEntry& entry) { return entry.value; }

// The ranking's steps as the header gives them, the left part sorted before
// the right, with the same skipping of ranges that part does not need. The
// recursion of the left part is kept as a list of the right parts waiting,
// so that a deep one fits any stack. pivotOf reads the pivot's value,
// valueOf every other value; deepest reports how deep the recursion of the
// header's steps goes.
template <typename TPivotOf, typename TValueOf>
void ReferenceSort(std::vector<TEntry>& items, TRankingPart part, const TPivotOf& pivotOf, const TValueOf& valueOf,
                   int& deepest) {
  struct TRange {
    int left;
    int right;
  };
  std::vector<TRange> waiting;
  int left = 0;
  int right = static_cast<int>(items.size()) - 1;
  deepest = 1;
  for (;;) {
    if (left < right && part.Needs(left, right)) {
      int i = left;
      int j = right;
      const double pivot = pivotOf(items[static_cast<std::size_t>((left + right) / 2)]);
      do {
        while (CompareRanked(valueOf(items[static_cast<std::size_t>(i)]), pivot) < 0) ++i;
        while (CompareRanked(valueOf(items[static_cast<std::size_t>(j)]), pivot) > 0) --j;
        if (i <= j) {
          std::swap(items[static_cast<std::size_t>(i)], items[static_cast<std::size_t>(j)]);
          ++i;
          --j;
        }
      } while (i <= j);
      if (left < j) {
        // "sort L..J", then go on with I..R.
        waiting.push_back({i, right});
        deepest = std::max(deepest, static_cast<int>(waiting.size()) + 1);
        right = j;
      } else {
        left = i;
      }
      continue;
    }
    if (waiting.empty()) return;
    left = waiting.back().left;
    right = waiting.back().right;
    waiting.pop_back();
  }
}

std::vector<int> ReferenceRanking(std::vector<TEntry> items, TRankingPart part) {
  int deepest = 0;
  ReferenceSort(items, part, ValueOf, ValueOf, deepest);
  std::vector<int> columns;
  for (const TEntry& item : items) columns.push_back(item.column);
  return columns;
}

std::vector<int> Ranking(std::vector<TEntry> items, TRankingPart part) {
  Rank(std::span<TEntry>(items), ValueOf, part);
  std::vector<int> columns;
  for (const TEntry& item : items) columns.push_back(item.column);
  return columns;
}

std::vector<TEntry> EntriesOf(const std::vector<double>& values) {
  std::vector<TEntry> entries;
  for (std::size_t j = 0; j < values.size(); ++j) entries.push_back({values[j], static_cast<int>(j)});
  return entries;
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
      {0.5, 0.3, -1},       {0.3, 0.5, 1},         {0.3, 0.3, 0},  {0.3 + 9e-7, 0.3, 0},
      {0.3 + 1.1e-6, 0.3, -1}, {0.3, 0.3 + 1.1e-6, 1}, {0.0, kRankingTolerance, 0},
      {0.0000010000000001, 0.0, -1},                 {nan, 1.0, 0},  {1.0, nan, 0},
      {inf, inf, 0},        {inf, 1e300, -1},      {-inf, 0.0, 1}, {-0.0, 0.0, 0},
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
    const std::vector<TEntry> entries = EntriesOf(TieHeavyRow(random, length));
    const std::vector<int> whole = ReferenceRanking(entries, TRankingPart::Whole());
    ASSERT_EQ(Ranking(entries, TRankingPart::Whole()), whole) << "round " << round;
    const int count = static_cast<int>(random() % static_cast<unsigned>(length + 2)) - 1;
    const std::vector<int> head = Ranking(entries, TRankingPart::Head(count));
    for (int k = 0; k < count && k < length; ++k) {
      ASSERT_EQ(head[static_cast<std::size_t>(k)], whole[static_cast<std::size_t>(k)])
          << "round " << round << " head " << count << " entry " << k;
    }
    ASSERT_EQ(SortedHead(Ranking(entries, TRankingPart::Cut(count)), count), SortedHead(whole, count))
        << "round " << round << " cut " << count;
  }
}

TEST(RankingTest, APartThatNeedsNothingMovesNothing) {
  const std::vector<TEntry> entries = EntriesOf({0.1, 0.4, 0.2, 0.9, 0.3});
  const std::vector<int> unmoved = {0, 1, 2, 3, 4};
  EXPECT_EQ(Ranking(entries, TRankingPart::Head(0)), unmoved);
  EXPECT_EQ(Ranking(entries, TRankingPart::Cut(0)), unmoved);
  EXPECT_EQ(Ranking(entries, TRankingPart::Cut(5)), unmoved);
  EXPECT_EQ(Ranking(entries, TRankingPart::Whole()), (std::vector<int>{3, 1, 4, 2, 0}));
}

// ---- Former bugs -------------------------------------------------------------

// A row on which every partition of the header's steps splits off one or two
// entries, built by running those steps with values fixed only when needed
// (an adversary): an entry gets its value when it is first taken as pivot,
// each just above the last, and an entry still open ranks above every pivot.
// deepest tells how deep the left-first recursion went on it.
std::vector<double> CraftedRow(int length, TRankingPart part, int& deepest) {
  std::vector<double> values(static_cast<std::size_t>(length), 0.0);
  std::vector<bool> open(static_cast<std::size_t>(length), true);
  double highest = 0.5;
  const double step = 2 * kRankingTolerance;
  auto pivotOf = [&](const TEntry& entry) {
    const auto column = static_cast<std::size_t>(entry.column);
    if (open[column]) {
      highest += step;
      values[column] = highest;
      open[column] = false;
    }
    return values[column];
  };
  auto valueOf = [&](const TEntry& entry) {
    const auto column = static_cast<std::size_t>(entry.column);
    return open[column] ? std::numeric_limits<double>::infinity() : values[column];
  };
  std::vector<TEntry> items = EntriesOf(values);
  ReferenceSort(items, part, pivotOf, valueOf, deepest);
  for (std::size_t j = 0; j < values.size(); ++j) {
    if (open[j]) values[j] = highest + step;
  }
  return values;
}

// Runs work on a thread of its own with a stack of stackBytes.
void RunWithStack(std::size_t stackBytes, const std::function<void()>& work) {
  pthread_attr_t attributes;
  ASSERT_EQ(pthread_attr_init(&attributes), 0);
  ASSERT_EQ(pthread_attr_setstacksize(&attributes, stackBytes), 0);
  pthread_t thread;
  auto run = [](void* argument) -> void* {
    (*static_cast<const std::function<void()>*>(argument))();
    return nullptr;
  };
  ASSERT_EQ(pthread_create(&thread, &attributes, run, const_cast<std::function<void()>*>(&work)), 0);
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attributes);
}

// Cause: both sorts recursed into the left part whatever its size, so a
// crafted row of n cells recursed n deep and overflowed a small stack.
TEST(RankingTest, FormerBugACraftedRowRanksUnderASmallStack) {
  const int length = 8000;
  struct TCase {
    const char* name;
    TRankingPart part;
    bool wholeOrder;  // every position counts, not only which entries lead
  };
  const TCase cases[] = {
      {"whole ranking", TRankingPart::Whole(), true},
      {"cut at 2", TRankingPart::Cut(2), false},
  };
  for (const TCase& c : cases) {
    int deepest = 0;
    const std::vector<double> values = CraftedRow(length, c.part, deepest);
    // The row is adversarial: the left-first recursion goes deep on it.
    ASSERT_GT(deepest, length / 4) << c.name;
    const std::vector<TEntry> entries = EntriesOf(values);
    std::vector<int> ranked;
    RunWithStack(256 * 1024, [&] { ranked = Ranking(entries, c.part); });
    const std::vector<int> expected = ReferenceRanking(entries, c.part);
    if (c.wholeOrder) {
      EXPECT_EQ(ranked, expected) << c.name;
    } else {
      EXPECT_EQ(SortedHead(ranked, 2), SortedHead(expected, 2)) << c.name;
    }
  }

  // The table's own ranked list of the crafted row.
  int deepest = 0;
  const std::vector<double> values = CraftedRow(length, TRankingPart::Whole(), deepest);
  std::vector<std::string> columns;
  for (int j = 0; j < length; ++j) {
    std::string name("c");
    name += std::to_string(j);
    columns.push_back(name);
  }
  TZelkPrimitiveTable table({"r"}, columns);
  for (int j = 0; j < length; ++j) {
    table.SetValue(0, j, values[static_cast<std::size_t>(j)]);
    table.GetCell(0, j).SetAuxValue(static_cast<double>(j));
  }
  std::vector<int> ranked;
  RunWithStack(256 * 1024, [&] {
    TZelkCellList list;
    table.GetRankedRowCells(0, list);
    for (const TZelkCellRef& cell : list) ranked.push_back(static_cast<int>(cell.GetAuxValue()));
  });
  EXPECT_EQ(ranked, ReferenceRanking(EntriesOf(values), TRankingPart::Whole()));
}

}  // namespace
