// Finding the strongest cells of a row without ranking all of it.
//
// The table's ranking (TZelkPrimitiveTable::GetRankedRowCells) is a quicksort
// whose order among ties and near-ties (values within 1e-6 count as equal,
// and that equality is not transitive) is fixed by its exact steps. Pruning
// keeps the first entries of that ranking, so only which entries end before
// a given position matters, not their order. A partition step never moves an
// entry out of the range it partitions, so a sub-range lying wholly before or
// wholly after that position can be left unsorted without changing which
// entries end on either side: the ranking becomes linear per row on average.
#pragma once

#include <span>
#include <vector>

// One cell of a row being ranked: its value and its column.
struct TRankedEntry {
  double value;  // the cell's value
  int column;    // the cell's column in the row
};

// Rearranges entries, given in column order, by the table's ranking
// (table/ranking.h, cut at position cut), skipping every sub-range that lies
// wholly before or wholly after position cut. Afterwards positions 0 .. cut-1 hold exactly
// the entries that the complete ranking puts there (in some order), and the
// other positions the rest. A cut of 0 or at least entries.size() moves
// nothing.
void PartitionAtCut(std::span<TRankedEntry> entries, int cut);

// The margin test: the columns that PartitionAtCut would leave before
// position cut can be found from the values alone when the row has a clear
// margin at the cut: the cut-th highest value exceeds the (cut+1)-th by more
// than 3e-6.
//
// Why that decides it: a partition step puts a cell before the pivot only
// if it is not lower than the pivot by more than 1e-6, and after it only if
// it is not higher by more than 1e-6; so a cell higher than another by more
// than 2e-6 (plus rounding) always ends before it. With the margin, the cut
// highest cells each rise above every other cell by more than that and end
// before the cut whatever the quicksort's steps are. Rounding in the
// comparison could outgrow the margin for NaN or values beyond 1e6 in
// magnitude; such rows are ranked with PartitionAtCut. The three parts below
// let a caller assemble a row's highest cells from pieces
// (graph/neighbour_pruning.h).
//
// Writes the min(count, values.size()) highest cells of values into
// highest[0 ..], highest first (cells of equal value in no defined order),
// values[j] being the cell of column firstColumn + j, and returns how many
// it wrote. With a NaN among values the choice is unspecified (the margin
// test refuses such a row anyway).
int FindHighestCells(std::span<const double> values, int firstColumn, int count, TRankedEntry* highest);

// True when no value is a NaN or beyond 1e6 in magnitude: the values with
// which the margin test below is safe.
bool IsSafeForMargin(std::span<const double> values);

// True when the cut-th highest value of a row exceeds the (cut+1)-th by the
// margin.
bool HasMarginAtCut(double cutThHighest, double nextHighest);
