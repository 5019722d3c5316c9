#include "graph/strong_cells.h"

#include <algorithm>
#include <cstddef>
#include <vector>

#include "platform/parallel.h"
#include "table/TZelkPrimitiveTable.h"

TStrongCells::TStrongCells(const TZelkPrimitiveTable& table, double threshold) {
  const int size = table.RowCount();
  const std::size_t count = static_cast<std::size_t>(size);
  const std::size_t limit = std::max<std::size_t>(kMaxIndexedPerRow, count / 16);
  indexed.assign(count, 0);
  rowStarts.assign(count + 1, 0);
  // Blocks of rows are read on all cores, each into a list of its own; the
  // lists are then joined in row order.
  constexpr int kRowsPerTask = 32;
  const std::size_t tasks = (count + kRowsPerTask - 1) / kRowsPerTask;
  std::vector<std::vector<int>> taskColumns(tasks);
  ParallelFor(tasks, UsableProcessorCount(), [&](std::size_t task) {
    std::vector<double> values(count);
    std::vector<int> above;
    std::vector<int>& found = taskColumns[task];
    const int first = static_cast<int>(task) * kRowsPerTask;
    for (int row = first; row < std::min(size, first + kRowsPerTask); ++row) {
      const std::size_t start = found.size();
      // A row the table answers from its few listed cells (a pruned row)
      // has no gap and needs no reading.
      if (table.FindColumnsAbove(row, threshold, above)) {
        std::erase(above, row);
        const bool kept = above.size() <= limit;
        if (kept) found.insert(found.end(), above.begin(), above.end());
        indexed[static_cast<std::size_t>(row)] = kept ? 1 : 0;
        rowStarts[static_cast<std::size_t>(row) + 1] = static_cast<std::int64_t>(found.size() - start);
        continue;
      }
      // A row with a gap is left to the cell-by-cell scans; the values of a
      // complete one are tested without branching on each cell but the rare
      // one above the threshold.
      bool kept = table.FindUnavailableFrom(row, 0) < 0;
      if (kept) {
        table.ReadRow(row, values.data(), nullptr);
        for (std::size_t j = 0; j < count; ++j) {
          if (values[j] > threshold && j != static_cast<std::size_t>(row)) {
            if (found.size() - start == limit) {
              kept = false;
              break;
            }
            found.push_back(static_cast<int>(j));
          }
        }
      }
      if (!kept) found.resize(start);
      indexed[static_cast<std::size_t>(row)] = kept ? 1 : 0;
      // For now the count of the row's columns; summed below.
      rowStarts[static_cast<std::size_t>(row) + 1] = static_cast<std::int64_t>(found.size() - start);
    }
  });
  for (std::size_t row = 0; row < count; ++row) rowStarts[row + 1] += rowStarts[row];
  columns.reserve(static_cast<std::size_t>(rowStarts[count]));
  for (const std::vector<int>& found : taskColumns) columns.insert(columns.end(), found.begin(), found.end());
}
