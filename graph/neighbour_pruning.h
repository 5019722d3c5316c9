// Cutting every row of a square similarity matrix to its strongest cells,
// the rows in order, on several threads.
//
// The rule (graph/similarity_loader.h states it for the loader): rows are
// taken in ascending order i; row i, with the values that earlier rows left
// in it, is ranked by the table's ranking (table/ranking.h), every cell from
// position cut on becomes -1.0, and row i is copied into column i. So row i
// is ranked with its own stored values in columns i and above and, in a
// column k < i, the value of cell (k, i) when row k kept column i and -1.0
// otherwise; in the end a pair holds its value on both sides when both rows
// kept it and -1.0 elsewhere, and a diagonal cell keeps its value when its
// own row kept it.
//
// Row i depends on the rows above it only through the few cells they kept
// in column i. So the expensive part of each row, reading it and finding
// the strongest cells of its own part (columns i and above), runs for all
// rows at once; one pass in row order then merges each row's strongest own
// cells with the values mirrored into it and the -1.0 of the other columns
// left of the diagonal. Where that merge shows a clear margin at the cut
// (the margin test of graph/neighbour_cut.h, on the whole row's
// highest values), the kept cells are decided; elsewhere (near-equal values
// across the cut, a -1.0 among the kept cells, a NaN or a value beyond 1e6)
// the row is read again and ranked whole (PartitionAtCut), exactly as the
// rule ranks it.
//
//   TPrunedRows pruned = PruneRowsInOrder(size, cut, readRow, threads);
//   ParallelFor(...) { pruned.FinalCells(i, own, columns, values); ... }
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "graph/neighbour_cut.h"

// Writes row's stored values into values[row .. size-1], from the diagonal
// on; the cells left of it are never used, so values[0 .. row-1] may hold
// anything.
// Called from several threads at once for distinct rows; it may throw, and
// the pruning then throws the exception of the lowest row that threw.
using TPruningRowReader = std::function<void(int row, double* values)>;

// Which cells each row kept, and the values the rows above mirrored into
// it: everything needed to write each pruned row from its own stored values.
class TPrunedRows {
 public:
  // The columns row kept, ascending: exactly cut of them (every column when
  // cut is at least the row count).
  std::span<const int> KeptColumns(int row) const;

  // The cells of the pruned row that keep a value, every other cell being
  // -1.0: those of the pairs that both rows kept, the diagonal when the row
  // kept it, ascending by column into columns, with their values (the
  // row's own stored value on and right of the diagonal, the mirrored value
  // of cell (column, row) left of it). own holds the row's stored values as
  // the row reader gives them; it is read only when NeedsOwnValues(), and
  // may be null otherwise. Reads nothing but this object and own, so
  // several threads may call it at once.
  void FinalCells(int row, const double* own, std::vector<int>& columns, std::vector<double>& values) const;

  // True when FinalCells needs the row's own values: when every column is
  // kept, the kept values are not held here.
  bool NeedsOwnValues() const { return keptPerRow == size; }

 private:
  friend TPrunedRows PruneRowsInOrder(int size, int cut, const TPruningRowReader& readRow, int threads,
                                      std::size_t candidateBudget);

  bool RowKeeps(int row, int column) const;

  int size = 0;                    // rows, and columns
  int keptPerRow = 0;              // cut, or size when every column is kept
  std::vector<int> keptColumns;    // keptPerRow columns a row, ascending, row after row (once when all)
  std::vector<double> keptValues;  // their values in the row as ranked (none when all)
  // Per row i, the cells (k, i) with k < i that row k kept: their value and
  // k, by ascending k.
  std::vector<std::vector<TRankedEntry>> mirrored;
  // When every column is kept, instead: per row i, the value of cell (k, i)
  // for every k < i, by k.
  std::vector<std::vector<double>> mirroredAll;
};

// How many candidate cells the first step holds at once (the rows are
// taken in blocks that fit); at cut + 1 a row, the default takes every row
// of any table of up to some 190,000 rows at once when cut is 21.
inline constexpr std::size_t kDefaultCandidateBudget = std::size_t{1} << 22;

// Prunes a size-by-size matrix to cut cells a row (cut >= 1, the diagonal
// counting as a cell) by the rule at the top of this file, with up to
// threads threads; the outcome is the same for any thread count and budget.
// readRow gives a row's stored values and may raise an error for the row
// (its check that every cell from the diagonal on holds a value): the error
// of the lowest row that raises one is rethrown once the threads stop, with
// no row below it left unread. Memory: the kept cells (size * cut columns
// and values), the mirrored cells (at most that many) and one block of
// candidates; when cut is at least size, the cells above the diagonal, once.
TPrunedRows PruneRowsInOrder(int size, int cut, const TPruningRowReader& readRow, int threads,
                             std::size_t candidateBudget = kDefaultCandidateBudget);
