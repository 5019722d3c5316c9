// The cells of a square similarity table whose value is strictly greater
// than a threshold, row by row.
//
// After pruning nearly every cell holds -1.0, so the scans of the edge
// enumeration and of the component linking visit only a row's few cells
// above the threshold instead of the whole row. A row is indexed when every
// cell of it holds a value and few of them are above the threshold (at most
// kMaxIndexedPerRow or a sixteenth of the row, whichever is more); its list
// then tells everything a scan of the row finds, and no read of the row can
// fail. Other rows are left to the caller's cell-by-cell scan, which meets
// the table's own errors where they arise.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

class TZelkPrimitiveTable;

class TStrongCells {
 public:
  // Reads every row of table once; reads no cell by GetValue and so raises
  // nothing. table must be square (RowCount() == ColumnCount()).
  TStrongCells(const TZelkPrimitiveTable& table, double threshold);

  // True when row holds a value in every column and its list is kept.
  bool IsIndexed(int row) const { return indexed[static_cast<std::size_t>(row)] != 0; }

  // The columns other than row itself whose value is strictly greater than
  // the threshold, ascending. Only for an indexed row.
  std::span<const int> Columns(int row) const {
    const auto first = static_cast<std::size_t>(rowStarts[static_cast<std::size_t>(row)]);
    const auto last = static_cast<std::size_t>(rowStarts[static_cast<std::size_t>(row) + 1]);
    return std::span<const int>(columns.data() + first, last - first);
  }

  // Rows with this many cells above the threshold are always indexed.
  static constexpr int kMaxIndexedPerRow = 64;

 private:
  std::vector<std::uint8_t> indexed;    // per row: 1 when its list is kept
  std::vector<std::int64_t> rowStarts;  // per row and one more: where its list begins in columns
  std::vector<int> columns;             // every indexed row's list, row after row
};
