#include "graph/neighbour_pruning.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "table/ranking.h"

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// A square matrix, row after row, and the columns each row kept (ascending)
// when it is the outcome of a pruning.
struct TMatrix {
  int size = 0;
  std::vector<double> cells;
  std::vector<std::vector<int>> kept;

  double& At(int row, int column) {
    return cells[static_cast<std::size_t>(row) * static_cast<std::size_t>(size) + static_cast<std::size_t>(column)];
  }
  const double* Row(int row) const {
    return cells.data() + static_cast<std::size_t>(row) * static_cast<std::size_t>(size);
  }
};

// The rule as stated, step by step: rows in ascending order, each ranked
// whole by the table's ranking with what the earlier rows left in it, every
// cell from position cut on set to -1.0, then the row copied into its
// column.
TMatrix PruneStepByStep(TMatrix matrix, int cut) {
  const int size = matrix.size;
  std::vector<TRankedEntry> entries(static_cast<std::size_t>(size));
  for (int i = 0; i < size; ++i) {
    for (int j = 0; j < size; ++j) entries[static_cast<std::size_t>(j)] = {matrix.At(i, j), j};
    Rank(std::span<TRankedEntry>(entries), [](const TRankedEntry& entry) { return entry.value; });
    std::vector<int>& kept = matrix.kept.emplace_back();
    for (int p = 0; p < std::min(cut, size); ++p) kept.push_back(entries[static_cast<std::size_t>(p)].column);
    std::sort(kept.begin(), kept.end());
    for (int p = cut; p < size; ++p) matrix.At(i, entries[static_cast<std::size_t>(p)].column) = -1.0;
    for (int j = 0; j < size; ++j) matrix.At(j, i) = matrix.At(i, j);
  }
  return matrix;
}

// The pruning under test: the kept cells found on threads, then each row
// spelled out from its final cells (ascending, the rest -1.0).
TMatrix PruneOnThreads(const TMatrix& matrix, int cut, int threads, std::size_t budget) {
  // Only the cells from the diagonal on are given; the rest hold NaN.
  const TPruningRowReader readRow = [&matrix](int row, double* values) {
    std::fill_n(values, row, kNaN);
    std::copy(matrix.Row(row) + row, matrix.Row(row) + matrix.size, values + row);
  };
  const TPrunedRows pruned = PruneRowsInOrder(matrix.size, cut, readRow, threads, budget);
  TMatrix out{matrix.size, std::vector<double>(matrix.cells.size()), {}};
  std::vector<int> columns;
  std::vector<double> values;
  for (int i = 0; i < matrix.size; ++i) {
    pruned.FinalCells(i, matrix.Row(i), columns, values);
    std::fill_n(&out.At(i, 0), matrix.size, -1.0);
    for (std::size_t k = 0; k < columns.size(); ++k) {
      if (k > 0) {
        EXPECT_LT(columns[k - 1], columns[k]) << "row " << i;
      }
      out.At(i, columns[k]) = values[k];
    }
    const std::span<const int> kept = pruned.KeptColumns(i);
    out.kept.emplace_back(kept.begin(), kept.end());
  }
  return out;
}

// The two outcomes' differences as one text: the kept columns, and the
// cells bit for bit (a NaN kept is a NaN written).
std::string Differences(const TMatrix& expected, const TMatrix& actual) {
  std::ostringstream text;
  for (int i = 0; i < expected.size; ++i) {
    if (expected.kept[static_cast<std::size_t>(i)] != actual.kept[static_cast<std::size_t>(i)]) {
      text << "row " << i << " kept other columns\n";
    }
    for (int j = 0; j < expected.size; ++j) {
      const double want = expected.Row(i)[j];
      const double got = actual.Row(i)[j];
      if (std::bit_cast<std::uint64_t>(want) != std::bit_cast<std::uint64_t>(got)) {
        text << "(" << i << ", " << j << "): " << got << " instead of " << want << "\n";
      }
    }
  }
  return text.str();
}

// Every thread count and block size against the step-by-step rule.
void ExpectSameAsStepByStep(const TMatrix& matrix, int cut, const std::string& name) {
  const TMatrix expected = PruneStepByStep(matrix, cut);
  const std::size_t held = static_cast<std::size_t>(cut) + 1;
  for (const int threads : {1, 2, 4, 7}) {
    for (const std::size_t budget : {kDefaultCandidateBudget, held, 3 * held}) {
      EXPECT_EQ(Differences(expected, PruneOnThreads(matrix, cut, threads, budget)), "")
          << name << ", cut " << cut << ", " << threads << " threads, budget " << budget;
    }
  }
}

TMatrix FromRows(const std::vector<std::vector<double>>& rows) {
  TMatrix matrix{static_cast<int>(rows.size()), {}, {}};
  for (const std::vector<double>& row : rows) matrix.cells.insert(matrix.cells.end(), row.begin(), row.end());
  return matrix;
}

// Below the diagonal, values no row may use: the rule overwrites each
// before its row is ranked.
constexpr double kJunk = 7.0;

TEST(NeighbourPruningTest, CraftedRowsAsTheStepByStepRule) {
  const struct {
    const char* name;
    int cut;
    std::vector<std::vector<double>> rows;
  } cases[] = {
      {"near-ties straddle the cut, a chain of steps under 1e-6",
       3,
       {{1.0, 0.5, 0.5000004, 0.5000008, 0.5000012, 0.2},
        {kJunk, 1.0, 0.3, 0.3000009, 0.2999995, 0.3},
        {kJunk, kJunk, 1.0, 0.4, 0.4, 0.4000005},
        {kJunk, kJunk, kJunk, 1.0, 0.6, 0.6000011},
        {kJunk, kJunk, kJunk, kJunk, 1.0, 0.1},
        {kJunk, kJunk, kJunk, kJunk, kJunk, 1.0}}},
      {"a clear margin at the cut but ties above it",
       3,
       {{1.0, 0.9, 0.9, 0.1, 0.1},
        {kJunk, 1.0, 0.8, 0.8, 0.2},
        {kJunk, kJunk, 1.0, 0.7, 0.7},
        {kJunk, kJunk, kJunk, 1.0, 0.3},
        {kJunk, kJunk, kJunk, kJunk, 1.0}}},
      // Rows 3 to 5 find their strongest partners among rows 0 to 2, which
      // kept one another; what reaches them is -1.0 there, so their own weak
      // cells and the -1.0 fillers decide.
      {"candidates all cut by earlier rows",
       3,
       {{1.0, 0.95, 0.94, 0.9, 0.9, 0.9},
        {kJunk, 1.0, 0.93, 0.9, 0.9, 0.9},
        {kJunk, kJunk, 1.0, 0.9, 0.9, 0.9},
        {kJunk, kJunk, kJunk, 1.0, -0.5, -0.6},
        {kJunk, kJunk, kJunk, kJunk, 1.0, -0.7},
        {kJunk, kJunk, kJunk, kJunk, kJunk, 1.0}}},
      {"values below -1.0 rank after the fillers",
       2,
       {{1.0, 0.5, -2.0, -3.0}, {kJunk, 1.0, -2.0, -2.5}, {kJunk, kJunk, 1.0, -1.5}, {kJunk, kJunk, kJunk, -4.0}}},
      // Rows 0 and 1 keep column 3, not 2: row 2 holds -1.0 in columns 0
      // and 1, which rank above its own -2.0 and are kept.
      {"fillers among the kept cells",
       3,
       {{1.0, 0.9, -6.0, -5.0}, {kJunk, 1.0, -6.0, -5.0}, {kJunk, kJunk, 1.0, -2.0}, {kJunk, kJunk, kJunk, 1.0}}},
      {"-1.0 in the file meets the fillers",
       3,
       {{1.0, -1.0, -1.0, 0.2, -1.0},
        {kJunk, 1.0, -1.0, -1.0, 0.1},
        {kJunk, kJunk, -1.0, 0.3, -1.0},
        {kJunk, kJunk, kJunk, 1.0, -1.0},
        {kJunk, kJunk, kJunk, kJunk, 1.0}}},
      {"the diagonal outranked and cut",
       2,
       {{0.1, 0.9, 0.8, 0.7}, {kJunk, 0.2, 0.95, 0.6}, {kJunk, kJunk, 0.3, 0.5}, {kJunk, kJunk, kJunk, 0.4}}},
      {"a NaN and a value beyond 1e6 leave the margin untrusted",
       2,
       {{1.0, kNaN, 0.5, 0.4}, {kJunk, 1.0, 2e6, 0.3}, {kJunk, kJunk, 1.0, 0.2}, {kJunk, kJunk, kJunk, 1.0}}},
      {"neighbour size 1", 2, {{1.0, 0.3, 0.2}, {kJunk, 1.0, 0.4}, {kJunk, kJunk, 1.0}}},
      {"neighbour size n - 1: every cell kept, upper values mirrored",
       4,
       {{1.0, 0.3, 0.2, -0.5}, {kJunk, 1.0, 0.4, 0.1}, {kJunk, kJunk, 1.0, 0.6}, {kJunk, kJunk, kJunk, 1.0}}},
      {"neighbour size n - 2",
       3,
       {{1.0, 0.3, 0.2, -0.5}, {kJunk, 1.0, 0.4, 0.1}, {kJunk, kJunk, 1.0, 0.6}, {kJunk, kJunk, kJunk, 1.0}}},
      {"one row, everything kept", 1, {{0.5}}},
  };
  for (const auto& c : cases) ExpectSameAsStepByStep(FromRows(c.rows), c.cut, c.name);
}

// Random matrices whose values are ties and near-ties around a few bases
// (many -1.0 among them), with a NaN or a huge value now and then, at every
// neighbour size from 1 to n - 1.
TEST(NeighbourPruningTest, RandomMatricesAsTheStepByStepRule) {
  const double bases[] = {1.0, 0.9, 0.5, 0.3, 0.0, -1.0, -1.0};
  const double offsets[] = {0.0, 0.0, 4e-7, -4e-7, 9e-7, -9e-7, 1.1e-6, -1.1e-6, 3.5e-6, 5e-6};
  std::mt19937 random(11);
  for (int round = 0; round < 300; ++round) {
    const int size = 2 + static_cast<int>(random() % 40);
    TMatrix matrix{size, std::vector<double>(static_cast<std::size_t>(size) * static_cast<std::size_t>(size)), {}};
    for (int i = 0; i < size; ++i) {
      for (int j = 0; j < size; ++j) {
        double value = bases[random() % std::size(bases)] + offsets[random() % std::size(offsets)];
        if (random() % 200 == 0) value = kNaN;
        if (random() % 200 == 0) value = 3e6;
        if (j < i) value = kJunk;
        matrix.At(i, j) = value;
      }
    }
    const int cut = 2 + static_cast<int>(random() % static_cast<unsigned>(size - 1));
    ExpectSameAsStepByStep(matrix, cut, "round " + std::to_string(round));
  }
}

// Larger rows of distinct values, where nearly every row is decided by the
// margin, and a few near-ties planted at each row's cut.
TEST(NeighbourPruningTest, LargeMatricesWithNearTiesPlantedAtTheCut) {
  std::mt19937 random(5);
  std::uniform_real_distribution<double> similarity(-1.0, 1.0);
  for (const int size : {150, 400}) {
    for (const int cut : {2, 11, 21}) {
      TMatrix matrix{size, std::vector<double>(static_cast<std::size_t>(size) * static_cast<std::size_t>(size)), {}};
      for (int i = 0; i < size; ++i) {
        for (int j = 0; j < size; ++j) matrix.At(i, j) = j < i ? kJunk : std::round(similarity(random) * 1e6) / 1e6;
        matrix.At(i, i) = 1.0;
        if (i % 3 == 0 && size - i > cut + 2) {
          // Two own cells 1e-6 apart, high enough to meet the cut.
          const int column = i + 1 + static_cast<int>(random() % static_cast<unsigned>(size - i - 1));
          const int other = i + 1 + static_cast<int>(random() % static_cast<unsigned>(size - i - 1));
          matrix.At(i, column) = 0.99;
          matrix.At(i, other) = 0.990001;
        }
      }
      ExpectSameAsStepByStep(matrix, cut, "size " + std::to_string(size));
    }
  }
}

// A row whose reading fails fails the pruning with the lowest such row's
// error, whatever the threads and the blocks.
TEST(NeighbourPruningTest, ReadingErrorOfTheLowestFailingRow) {
  const int size = 60;
  for (const int threads : {1, 4}) {
    for (const std::size_t budget : {kDefaultCandidateBudget, std::size_t{4}, std::size_t{40}}) {
      for (const int cut : {3, size}) {
        const TPruningRowReader readRow = [](int row, double* values) {
          if (row == 23 || row == 41 || row == 57) throw std::runtime_error("row " + std::to_string(row));
          for (int j = 0; j < size; ++j) values[j] = 1.0 / (1 + row + j);
        };
        try {
          PruneRowsInOrder(size, cut, readRow, threads, budget);
          ADD_FAILURE() << "no error, " << threads << " threads, budget " << budget << ", cut " << cut;
        } catch (const std::runtime_error& error) {
          EXPECT_STREQ(error.what(), "row 23") << threads << " threads, budget " << budget << ", cut " << cut;
        }
      }
    }
  }
}

TEST(NeighbourPruningTest, KeptColumnsAscendAndNumberTheCut) {
  TMatrix matrix =
      FromRows({{1.0, 0.2, 0.9, 0.5}, {kJunk, 1.0, 0.1, 0.8}, {kJunk, kJunk, 1.0, 0.3}, {kJunk, kJunk, kJunk, 1.0}});
  const TPruningRowReader readRow = [&matrix](int row, double* values) { std::copy_n(matrix.Row(row), 4, values); };
  const TPrunedRows pruned = PruneRowsInOrder(4, 2, readRow, 2);
  // Row 0: 1.0 and 0.9. Row 1 gets -1.0 in column 0: 1.0 and 0.8. Row 2
  // gets 0.9 from row 0: 1.0 and 0.9. Row 3 gets -1.0, 0.8, -1.0: 1.0, 0.8.
  const std::vector<std::vector<int>> expected = {{0, 2}, {1, 3}, {0, 2}, {1, 3}};
  for (int i = 0; i < 4; ++i) {
    const std::span<const int> kept = pruned.KeptColumns(i);
    EXPECT_EQ(std::vector<int>(kept.begin(), kept.end()), expected[static_cast<std::size_t>(i)]) << "row " << i;
  }
}

}  // namespace
