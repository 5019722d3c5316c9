#include "graph/strong_cells.h"

#include <algorithm>

#include "table/TZelkPrimitiveTable.h"

TStrongCells::TStrongCells(const TZelkPrimitiveTable& table, double threshold) {
  const int size = table.RowCount();
  const std::size_t count = static_cast<std::size_t>(size);
  const std::size_t limit = std::max<std::size_t>(kMaxIndexedPerRow, count / 16);
  indexed.assign(count, 0);
  rowStarts.assign(count + 1, 0);
  std::vector<double> values(count);
  for (int row = 0; row < size; ++row) {
    const std::size_t start = columns.size();
    // A row with a gap is left to the cell-by-cell scans; the values of a
    // complete one are tested without branching on each cell but the rare
    // one above the threshold.
    bool kept = table.FindUnavailableFrom(row, 0) < 0;
    if (kept) {
      table.ReadRow(row, values.data(), nullptr);
      for (std::size_t j = 0; j < count; ++j) {
        if (values[j] > threshold && j != static_cast<std::size_t>(row)) {
          if (columns.size() - start == limit) {
            kept = false;
            break;
          }
          columns.push_back(static_cast<int>(j));
        }
      }
    }
    if (!kept) columns.resize(start);
    indexed[static_cast<std::size_t>(row)] = kept ? 1 : 0;
    rowStarts[static_cast<std::size_t>(row) + 1] = static_cast<std::int64_t>(columns.size());
  }
}
