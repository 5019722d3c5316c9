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

// One cell of a row being ranked: its value and its column.
struct TRankedEntry {
  double value;  // the cell's value
  int column;    // the cell's column in the row
};

// Rearranges entries, given in column order, by the table's ranking quicksort
// (CompareCellsDescending), skipping every sub-range that lies wholly before
// or wholly after position cut. Afterwards positions 0 .. cut-1 hold exactly
// the entries that the complete ranking puts there (in some order), and the
// other positions the rest. A cut of 0 or at least entries.size() moves
// nothing.
void PartitionAtCut(std::span<TRankedEntry> entries, int cut);
