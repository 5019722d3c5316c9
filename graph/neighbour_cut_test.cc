#include "graph/neighbour_cut.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "graph/graph_test_util.h"
#include "table/TZelkPrimitiveTable.h"
#include "table/ranking.h"
#include "table/ranking_test_util.h"

namespace {

std::vector<TRankedEntry> EntriesOf(const std::vector<double>& values) {
  std::vector<TRankedEntry> entries;
  for (std::size_t j = 0; j < values.size(); ++j) entries.push_back({values[j], static_cast<int>(j)});
  return entries;
}

// The columns that PartitionAtCut leaves before cut, in ascending order.
std::vector<int> KeptByShortCut(const std::vector<double>& values, int cut) {
  std::vector<TRankedEntry> entries = EntriesOf(values);
  PartitionAtCut(entries, cut);
  std::vector<int> kept;
  for (int p = 0; p < cut && p < static_cast<int>(entries.size()); ++p)
    kept.push_back(entries[static_cast<std::size_t>(p)].column);
  std::sort(kept.begin(), kept.end());
  return kept;
}

// The table library's complete ranking of a one-row table, by column. Each
// cell carries its column as auxiliary value, so the handles tell it.
std::vector<int> TableRanking(const std::vector<double>& values) {
  std::vector<std::string> columns;
  for (std::size_t j = 0; j < values.size(); ++j) columns.push_back(NumberedName("c", static_cast<int>(j)));
  TZelkPrimitiveTable table({"r"}, columns);
  for (std::size_t j = 0; j < values.size(); ++j) {
    table.SetValue(0, static_cast<int>(j), values[j]);
    table.GetCell(0, static_cast<int>(j)).SetAuxValue(static_cast<double>(j));
  }
  TZelkCellList list;
  table.GetRankedRowCells(0, list);
  std::vector<int> ranking;
  for (const TZelkCellRef& cell : list) ranking.push_back(static_cast<int>(cell.GetAuxValue()));
  return ranking;
}

std::string Describe(const std::vector<double>& values) {
  std::string text;
  for (double value : values) text += std::to_string(value) + " ";
  return text;
}

// The ranked orders of the ranking's own worked examples: at every cut, the
// short cut keeps the first entries of the complete order.
TEST(NeighbourCutTest, KeepsTheHeadOfTheWorkedRankings) {
  struct TCase {
    std::vector<double> values;
    std::vector<int> ranking;  // columns, highest first
  };
  const TCase cases[] = {
      {{0.3, 0.3}, {1, 0}},
      {{0.3, 0.3, 0.3}, {2, 1, 0}},
      {{0.3, 0.3, 0.3, 0.3, 0.3}, {3, 4, 2, 0, 1}},
      {{0.3, 0.3, 0.3, 0.3, 0.3, 0.3}, {3, 4, 5, 0, 1, 2}},
      {{1.0, 0.3, 0.3, 0.3, 0.3}, {0, 3, 4, 1, 2}},
      {{0.3, 1.0, 0.3, 0.3, 0.3}, {1, 3, 4, 0, 2}},
      {{0.5, 0.9, 0.5, 1.0}, {3, 1, 0, 2}},
      {{1.0, 0.2, 0.2, 0.7, 0.2}, {0, 3, 4, 1, 2}},
      {{0.5 + 6e-7, 0.5, 0.5 - 6e-7}, {2, 1, 0}},
      {{0.7}, {0}},
      {{}, {}},
  };
  for (const TCase& c : cases) {
    for (int cut = 0; cut <= static_cast<int>(c.values.size()); ++cut) {
      std::vector<int> expected(c.ranking.begin(), c.ranking.begin() + cut);
      std::sort(expected.begin(), expected.end());
      EXPECT_EQ(KeptByShortCut(c.values, cut), expected) << Describe(c.values) << "cut " << cut;
    }
  }
}

// Rows full of ties and near-ties (offsets on both sides of the 1e-6
// tolerance), ranked completely by the table library and cut short here: at
// every cut the same columns end before it.
TEST(NeighbourCutTest, KeepsWhatTheCompleteRankingKeepsOnRandomRows) {
  const double bases[] = {1.0, 0.9, 0.5, 0.3, 0.0, -1.0};
  const double offsets[] = {0.0, 0.0, 0.0, 4e-7, -4e-7, 9e-7, -9e-7, 1e-6, 1.1e-6, -1.1e-6, 2e-6};
  std::mt19937 random(20240613);
  for (int round = 0; round < 4000; ++round) {
    const int length = round < 3800 ? 1 + static_cast<int>(random() % 40) : 100 + static_cast<int>(random() % 400);
    // Few distinct bases per row make long runs of equal and near-equal values.
    const unsigned first = static_cast<unsigned>(random() % std::size(bases));
    const unsigned distinct = 1 + static_cast<unsigned>(random() % 4);
    std::vector<double> values;
    for (int j = 0; j < length; ++j) {
      const double base = bases[(first + random() % distinct) % std::size(bases)];
      values.push_back(base + offsets[random() % std::size(offsets)]);
    }
    const std::vector<int> ranking = TableRanking(values);
    ASSERT_EQ(ranking.size(), values.size());
    for (int cut = 0; cut <= length; ++cut) {
      std::vector<int> expected(ranking.begin(), ranking.begin() + cut);
      std::sort(expected.begin(), expected.end());
      ASSERT_EQ(KeptByShortCut(values, cut), expected) << Describe(values) << "cut " << cut;
    }
  }
}

// The columns the margin test keeps for a whole row, in ascending order, or
// nothing when it declines (no margin, an unsafe value, or no cut inside the
// row), composed of the three parts as the pruning composes them.
std::optional<std::vector<int>> KeptByMargin(const std::vector<double>& values, int cut) {
  if (cut <= 0 || static_cast<std::size_t>(cut) >= values.size()) return std::nullopt;
  if (!IsSafeForMargin(values)) return std::nullopt;
  const std::size_t held = static_cast<std::size_t>(cut) + 1;
  std::vector<TRankedEntry> head(held);
  FindHighestCells(values, 0, cut + 1, head.data());
  if (!HasMarginAtCut(head[held - 2].value, head[held - 1].value)) return std::nullopt;
  std::vector<int> kept;
  for (std::size_t k = 0; k + 1 < held; ++k) kept.push_back(head[k].column);
  std::sort(kept.begin(), kept.end());
  return kept;
}

TEST(NeighbourCutTest, MarginDecidesOnlyClearCuts) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct TCase {
    std::vector<double> values;
    int cut;
    std::optional<std::vector<int>> kept;  // nothing: the quicksort must decide
  };
  const TCase cases[] = {
      {{0.9, 0.1, 0.5, 0.3}, 2, std::vector<int>{0, 2}},
      {{0.1, 0.2, 0.3, 0.4, 1.0}, 1, std::vector<int>{4}},
      {{0.1, 0.2, 0.3, 0.4, 1.0}, 4, std::vector<int>{1, 2, 3, 4}},
      {{-1.0, -1.0, 1.0, -1.0}, 1, std::vector<int>{2}},
      {{0.500004, 0.5, 0.1}, 1, std::vector<int>{0}},
      {{0.5, 0.500004, 0.500004}, 2, std::vector<int>{1, 2}},
      // Within the margin, or tied, at the cut.
      {{0.500002, 0.5, 0.1}, 1, std::nullopt},
      {{0.3, 0.3, 0.3}, 1, std::nullopt},
      {{1.0, -1.0, -1.0, -1.0}, 2, std::nullopt},
      // Values the margin cannot vouch for.
      {{0.9, nan, 0.1}, 1, std::nullopt},
      {{0.9, 2e6, 0.1}, 1, std::nullopt},
      // No cut inside the row.
      {{0.9, 0.1}, 0, std::nullopt},
      {{0.9, 0.1}, 2, std::nullopt},
      {{}, 1, std::nullopt},
  };
  for (const TCase& c : cases) {
    EXPECT_EQ(KeptByMargin(c.values, c.cut), c.kept) << Describe(c.values) << "cut " << c.cut;
    if (c.kept) {
      EXPECT_EQ(KeptByShortCut(c.values, c.cut), *c.kept) << Describe(c.values) << "cut " << c.cut;
    }
  }
}

// Rows on the six-decimal grid of real similarity files, some nudged off it
// on both sides of the 1e-6 tolerance, with clusters of close values:
// wherever the margin decides, it keeps what the quicksort keeps.
TEST(NeighbourCutTest, MarginKeepsWhatTheQuicksortKeepsOnRandomRows) {
  const double nudges[] = {0.0, 0.0, 0.0, 4e-7, -4e-7, 9e-7, -9e-7, 1.1e-6, -1.1e-6, 2e-6};
  std::mt19937 random(9031);
  int decided = 0;
  int declined = 0;
  for (int round = 0; round < 3000; ++round) {
    const int length = 2 + static_cast<int>(random() % 300);
    const int spread = 1 + static_cast<int>(random() % (round % 2 == 0 ? 2000000 : 40));  // in millionths
    std::vector<double> values;
    for (int j = 0; j < length; ++j) {
      const int millionths = static_cast<int>(random() % static_cast<unsigned>(spread)) - spread / 2;
      const double nudge = round % 3 == 0 ? nudges[random() % std::size(nudges)] : 0.0;
      values.push_back(random() % 8 == 0 ? -1.0 : millionths / 1e6 + nudge);
    }
    const int cut = 1 + static_cast<int>(random() % static_cast<unsigned>(length - 1));
    const std::optional<std::vector<int>> kept = KeptByMargin(values, cut);
    if (!kept) {
      ++declined;
      continue;
    }
    ++decided;
    ASSERT_EQ(*kept, KeptByShortCut(values, cut)) << Describe(values) << "cut " << cut;
  }
  // Both outcomes must occur for the comparison to mean anything.
  EXPECT_GT(decided, 100);
  EXPECT_GT(declined, 100);
}

// ---- Former bugs -------------------------------------------------------------

// Cause: the cut's quicksort recursed into the left part whatever its size,
// so a crafted similarity row of n cells (neighbour size 1, cut 2) recursed
// n deep and ended nodeloom with SIGSEGV under a 256 KB stack at n = 5,000.
TEST(NeighbourCutTest, FormerBugACraftedRowIsCutUnderASmallStack) {
  const int length = 8000;
  const int cut = 2;
  int deepest = 0;
  const std::vector<double> values = CraftedRankingRow(length, TRankingPart::Cut(cut), deepest);
  ASSERT_GT(deepest, length / 4);
  // No margin at the cut, so the loader ranks the row with the quicksort.
  ASSERT_FALSE(KeptByMargin(values, cut).has_value());
  std::vector<int> kept;
  RunWithStack(256 * 1024, [&] { kept = KeptByShortCut(values, cut); });
  std::vector<int> expected = ReferenceRanking(values, TRankingPart::Cut(cut));
  expected.resize(cut);
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(kept, expected);
}

}  // namespace
