#include "graph/neighbour_pruning.h"

#include <algorithm>
#include <utility>

#include "platform/parallel.h"

namespace {

// The value of a cell cut from a row's neighbours.
constexpr double kPrunedValue = -1.0;

// Rows a worker takes from the shared counter at a time.
constexpr int kRowsPerTask = 16;

// What the first step finds for one row of a block: its highest own cells
// (columns from the diagonal on), highest first, and whether its own values
// are all safe for the margin test.
struct TRowCandidates {
  int count = 0;      // own highest cells held, at most cut + 1
  bool safe = false;  // IsSafeForMargin over the row's own cells
};

// The state of the pass in row order.
class TRowMerger {
 public:
  TRowMerger(int tableSize, int rowCut, const TPruningRowReader& rowReader)
      : size(tableSize), cut(rowCut), readRow(rowReader), merged(static_cast<std::size_t>(rowCut) + 1) {}

  // Decides row i's kept cells, kept[0 .. cut-1] (their value in the row
  // as ranked, and their column, in no defined order), from its own highest
  // cells and what the rows above mirrored into it.
  void DecideRow(int i, const TRowCandidates& own, const TRankedEntry* ownHighest,
                 const std::vector<TRankedEntry>& mirroredIn, TRankedEntry* kept) {
    if (!DecideByMargin(i, own, ownHighest, mirroredIn, kept)) RankWholeRow(i, mirroredIn, kept);
  }

 private:
  // The merge of the three sorted sources of row i's values: its own highest
  // cells, the mirrored ones and the -1.0 of every other column left of the
  // diagonal. True when the cut-th and (cut+1)-th highest of them are apart
  // by the margin and no -1.0 filler is among the first cut (which columns
  // the fillers stand for is left to the whole ranking); kept then holds
  // those cut cells.
  bool DecideByMargin(int i, const TRowCandidates& own, const TRankedEntry* ownHighest,
                      const std::vector<TRankedEntry>& mirroredIn, TRankedEntry* kept) {
    if (!own.safe) return false;
    sortedIn.assign(mirroredIn.begin(), mirroredIn.end());
    for (const TRankedEntry& entry : sortedIn) {
      if (!IsSafeForMargin(std::span<const double>(&entry.value, 1))) return false;
    }
    std::sort(sortedIn.begin(), sortedIn.end(),
              [](const TRankedEntry& first, const TRankedEntry& second) { return first.value > second.value; });
    int fillers = i - static_cast<int>(sortedIn.size());
    const int wanted = cut + 1;
    int a = 0;
    std::size_t b = 0;
    int filled = 0;
    bool fillerKept = false;
    while (filled < wanted) {
      const bool hasOwn = a < own.count;
      const bool hasIn = b < sortedIn.size();
      // The highest of the three heads; a filler goes last among equals,
      // which changes nothing: equal values on both sides of the cut leave
      // no margin.
      int source = -1;
      double best = 0.0;
      if (hasOwn) {
        source = 0;
        best = ownHighest[a].value;
      }
      if (hasIn && (source < 0 || sortedIn[b].value > best)) {
        source = 1;
        best = sortedIn[b].value;
      }
      if (fillers > 0 && (source < 0 || kPrunedValue > best)) {
        source = 2;
        best = kPrunedValue;
      }
      // Always some source left: the row holds size > cut cells.
      if (source == 0) {
        merged[static_cast<std::size_t>(filled)] = ownHighest[a++];
      } else if (source == 1) {
        merged[static_cast<std::size_t>(filled)] = sortedIn[b++];
      } else {
        merged[static_cast<std::size_t>(filled)] = {kPrunedValue, -1};
        --fillers;
        if (filled < cut) fillerKept = true;
      }
      ++filled;
    }
    if (fillerKept) return false;
    if (!HasMarginAtCut(merged[static_cast<std::size_t>(cut) - 1].value, merged[static_cast<std::size_t>(cut)].value)) {
      return false;
    }
    std::copy_n(merged.begin(), cut, kept);
    return true;
  }

  // Row i as the rule ranks it, whole: read again, with the mirrored values
  // and -1.0 left of the diagonal, in column order, cut by the ranking.
  void RankWholeRow(int i, const std::vector<TRankedEntry>& mirroredIn, TRankedEntry* kept) {
    row.resize(static_cast<std::size_t>(size));
    entries.resize(static_cast<std::size_t>(size));
    readRow(i, row.data());
    for (int k = 0; k < i; ++k) entries[static_cast<std::size_t>(k)] = {kPrunedValue, k};
    for (const TRankedEntry& entry : mirroredIn) entries[static_cast<std::size_t>(entry.column)].value = entry.value;
    for (int j = i; j < size; ++j) entries[static_cast<std::size_t>(j)] = {row[static_cast<std::size_t>(j)], j};
    PartitionAtCut(entries, cut);
    std::copy_n(entries.begin(), cut, kept);
  }

  int size;
  int cut;
  const TPruningRowReader& readRow;
  std::vector<TRankedEntry> merged;    // the cut + 1 highest of the row being decided
  std::vector<TRankedEntry> sortedIn;  // its mirrored cells, highest first
  std::vector<double> row;             // a row read again to be ranked whole
  std::vector<TRankedEntry> entries;   // that row's cells, in column order, then ranked
};

}  // namespace

std::span<const int> TPrunedRows::KeptColumns(int row) const {
  if (keptPerRow == size) return keptColumns;
  const std::size_t first = static_cast<std::size_t>(row) * static_cast<std::size_t>(keptPerRow);
  return std::span<const int>(keptColumns.data() + first, static_cast<std::size_t>(keptPerRow));
}

bool TPrunedRows::RowKeeps(int row, int column) const {
  if (keptPerRow == size) return true;
  const std::span<const int> columns = KeptColumns(row);
  return std::binary_search(columns.begin(), columns.end(), column);
}

void TPrunedRows::FinalCells(int row, const double* own, std::vector<int>& columns, std::vector<double>& values) const {
  columns.clear();
  values.clear();
  // Both lists ascend by column: the mirrored cells are walked beside the
  // kept columns left of the diagonal.
  if (NeedsOwnValues()) {
    // Every column kept: the cells of the rows above, then the row's own.
    const std::vector<double>& above = mirroredAll[static_cast<std::size_t>(row)];
    for (int column = 0; column < size; ++column) {
      columns.push_back(column);
      values.push_back(column < row ? above[static_cast<std::size_t>(column)] : own[column]);
    }
    return;
  }
  const std::vector<TRankedEntry>& in = mirrored[static_cast<std::size_t>(row)];
  const std::span<const int> kept = KeptColumns(row);
  const std::size_t first = static_cast<std::size_t>(row) * static_cast<std::size_t>(keptPerRow);
  std::size_t next = 0;
  for (std::size_t p = 0; p < kept.size(); ++p) {
    const int column = kept[p];
    if (column < row) {
      while (next < in.size() && in[next].column < column) ++next;
      // Kept by this row and by row column (whose value was mirrored here).
      if (next < in.size() && in[next].column == column) {
        columns.push_back(column);
        values.push_back(in[next].value);
      }
    } else if (column == row || RowKeeps(column, row)) {
      columns.push_back(column);
      values.push_back(keptValues[first + p]);
    }
  }
}

TPrunedRows PruneRowsInOrder(int size, int cut, const TPruningRowReader& readRow, int threads,
                             std::size_t candidateBudget) {
  TPrunedRows pruned;
  pruned.size = size;
  pruned.mirrored.resize(static_cast<std::size_t>(size));
  if (size <= 0) return pruned;

  const std::size_t sizeCells = static_cast<std::size_t>(size);
  if (cut >= size) {
    // Every column is kept: the ranking changes nothing, and every row holds
    // the cells of the rows above in its column. Reading the rows still
    // raises their errors, the lowest row's first.
    pruned.keptPerRow = size;
    pruned.keptColumns.resize(sizeCells);
    for (int j = 0; j < size; ++j) pruned.keptColumns[static_cast<std::size_t>(j)] = j;
    // Each row's vector is sized first, so that the rows' readers write
    // distinct elements of them at once.
    pruned.mirroredAll.resize(sizeCells);
    for (std::size_t j = 0; j < sizeCells; ++j) pruned.mirroredAll[j].resize(j);
    ParallelFor((sizeCells + kRowsPerTask - 1) / kRowsPerTask, threads, [&](std::size_t task) {
      std::vector<double> values(sizeCells);
      const int first = static_cast<int>(task) * kRowsPerTask;
      for (int i = first; i < std::min(size, first + kRowsPerTask); ++i) {
        readRow(i, values.data());
        for (std::size_t j = static_cast<std::size_t>(i) + 1; j < sizeCells; ++j) {
          pruned.mirroredAll[j][static_cast<std::size_t>(i)] = values[j];
        }
      }
    });
    return pruned;
  }

  pruned.keptPerRow = cut;
  pruned.keptColumns.resize(sizeCells * static_cast<std::size_t>(cut));
  pruned.keptValues.resize(sizeCells * static_cast<std::size_t>(cut));
  const std::size_t held = static_cast<std::size_t>(cut) + 1;
  const int blockRows = static_cast<int>(std::clamp<std::size_t>(candidateBudget / held, 1, sizeCells));
  std::vector<TRowCandidates> candidates(static_cast<std::size_t>(blockRows));
  std::vector<TRankedEntry> highest(static_cast<std::size_t>(blockRows) * held);
  TRowMerger merger(size, cut, readRow);
  std::vector<TRankedEntry> keptCells(static_cast<std::size_t>(cut));

  for (int blockStart = 0; blockStart < size; blockStart += blockRows) {
    const int blockEnd = std::min(size, blockStart + blockRows);
    // Step one, all rows of the block at once: each row's own highest cells.
    const std::size_t tasks = (static_cast<std::size_t>(blockEnd - blockStart) + kRowsPerTask - 1) / kRowsPerTask;
    ParallelFor(tasks, threads, [&](std::size_t task) {
      std::vector<double> values(sizeCells);
      const int first = blockStart + static_cast<int>(task) * kRowsPerTask;
      for (int i = first; i < std::min(blockEnd, first + kRowsPerTask); ++i) {
        readRow(i, values.data());
        const std::span<const double> own(values.data() + i, sizeCells - static_cast<std::size_t>(i));
        const std::size_t slot = static_cast<std::size_t>(i - blockStart);
        candidates[slot].safe = IsSafeForMargin(own);
        candidates[slot].count = FindHighestCells(own, i, cut + 1, highest.data() + slot * held);
      }
    });
    // Step two, in row order: each row's kept columns, and its kept values
    // right of the diagonal mirrored into the rows below.
    for (int i = blockStart; i < blockEnd; ++i) {
      const std::size_t slot = static_cast<std::size_t>(i - blockStart);
      merger.DecideRow(i, candidates[slot], highest.data() + slot * held, pruned.mirrored[static_cast<std::size_t>(i)],
                       keptCells.data());
      std::sort(keptCells.begin(), keptCells.end(),
                [](const TRankedEntry& first, const TRankedEntry& second) { return first.column < second.column; });
      const std::size_t at = static_cast<std::size_t>(i) * static_cast<std::size_t>(cut);
      for (int p = 0; p < cut; ++p) {
        const TRankedEntry& cell = keptCells[static_cast<std::size_t>(p)];
        pruned.keptColumns[at + static_cast<std::size_t>(p)] = cell.column;
        pruned.keptValues[at + static_cast<std::size_t>(p)] = cell.value;
        // Rows are decided in ascending order, so each row's mirrored cells
        // arrive by ascending k.
        if (cell.column > i) pruned.mirrored[static_cast<std::size_t>(cell.column)].push_back({cell.value, i});
      }
    }
  }
  return pruned;
}
