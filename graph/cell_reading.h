// Reading table cells in the graph's hot loops.
//
// The loops read whole rows through the table's non-virtual fast accessors
// and fall back on the checked GetValue only where a cell is missing or lies
// outside the table, so that the error raised is the table's own, with its
// own message ("The cell's value is unavailable." or the index error).
#pragma once

#include "table/TZelkPrimitiveTable.h"

// The value of cell (row, column) as table.GetValue gives it, with the same
// errors; columnCount is table.ColumnCount(), taken once by the caller. row
// must lie inside the table; column may lie anywhere.
inline double ReadCellValue(const TZelkPrimitiveTable& table, int row, int column, int columnCount) {
  if (column >= 0 && column < columnCount && table.FastIsAvailable(row, column)) return table.FastValue(row, column);
  return table.GetValue(row, column);
}
