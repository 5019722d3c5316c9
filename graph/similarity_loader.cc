#include "graph/similarity_loader.h"

#include <algorithm>
#include <cstddef>
#include <string_view>
#include <vector>

#include "graph/neighbour_pruning.h"
#include "platform/exceptions.h"
#include "platform/parallel.h"
#include "platform/text_list.h"
#include "table/TZelkPrimitiveTable.h"

namespace {

constexpr int kFramingLines = 4;

// The value of a cell cut from a row's neighbours.
constexpr double kPrunedValue = -1.0;

// Whether a table of columnCount columns is pruned to neighbourSize.
bool PruningRuns(int neighbourSize, int columnCount) {
  return neighbourSize > 0 && neighbourSize < columnCount;
}

std::string CountText(int count, const char* singular, const char* plural) {
  return std::to_string(count) + " " + (count == 1 ? singular : plural);
}

void RequireSquare(const TZelkPrimitiveTable& table, const std::string& path) {
  const int rows = table.RowCount();
  const int columns = table.ColumnCount();
  if (rows == columns) return;
  throw Exception("The similarity matrix \"" + path + "\" has " + CountText(rows, "row", "rows") + " and " +
                  CountText(columns, "column", "columns") + "; it must be square.");
}

std::string LowerAscii(std::string_view name) {
  std::string lower(name);
  for (char& byte : lower) {
    if (byte >= 'A' && byte <= 'Z') byte = static_cast<char>(byte - 'A' + 'a');
  }
  return lower;
}

// A matrix is read by position: row k and column k are one node. When the
// columns hold the same names as the rows (ignoring ASCII case) but in
// another order, reading by position would pair the wrong nodes and give a
// graph that looks right, so the file is refused. Columns named otherwise
// are the file's own business and are read by position as before.
void RequireRowsInColumnOrder(const TZelkPrimitiveTable& table, const std::string& path) {
  const TZelkNameList& rows = table.RowNames();
  const TZelkNameList& columns = table.ColumnNames();
  const int size = rows.Count();
  int first = 0;
  while (first < size && LowerAscii(rows[first]) == LowerAscii(columns[first])) ++first;
  if (first == size) return;
  std::vector<std::string> rowNames;
  std::vector<std::string> columnNames;
  rowNames.reserve(static_cast<std::size_t>(size));
  columnNames.reserve(static_cast<std::size_t>(size));
  for (int k = 0; k < size; ++k) {
    rowNames.push_back(LowerAscii(rows[k]));
    columnNames.push_back(LowerAscii(columns[k]));
  }
  std::sort(rowNames.begin(), rowNames.end());
  std::sort(columnNames.begin(), columnNames.end());
  if (rowNames != columnNames) return;
  const std::string position = std::to_string(first + 1);
  throw Exception(path + ": row " + position + ", column " + position + ": The row is named \"" +
                  std::string(rows[first]) + "\" and the column \"" + std::string(columns[first]) +
                  "\"; the rows must list the columns' names in the same order.");
}

// Cuts every row to its cut strongest cells and makes the table symmetric,
// with the outcome of processing rows in ascending order, each ranked, cut
// to -1.0 and then copied into its column before the next
// (graph/neighbour_pruning.h), on all usable cores. The table is only read
// while the kept cells are found; then every row is written in place at
// once: its values where both rows kept the pair, -1.0 elsewhere.
void PruneAndMirror(TZelkPrimitiveTable& table, int cut) {
  const int size = table.RowCount();
  const int threads = UsableProcessorCount();
  const TPruningRowReader readRow = [&table](int row, double* values) {
    // Copying row i into its column reads every cell of the row; those left
    // of the diagonal were filled by earlier rows, so only a missing value on
    // or right of it fails, with the table's own error.
    table.RequireAvailableFrom(row, row);
    table.ReadRowFrom(row, row, values);
  };
  const TPrunedRows pruned = PruneRowsInOrder(size, cut, readRow, threads);

  // Each row is written from its kept cells and what the rows above
  // mirrored into it, as -1.0 and the few pairs that both rows kept;
  // distinct rows of a table read from text may be written at once
  // (TZelkPrimitiveTable::WriteRow).
  constexpr int kRowsPerTask = 16;
  const std::size_t sizeCells = static_cast<std::size_t>(size);
  ParallelFor((sizeCells + kRowsPerTask - 1) / kRowsPerTask, threads, [&](std::size_t task) {
    std::vector<double> own(pruned.NeedsOwnValues() ? sizeCells : 0);
    std::vector<int> columns;
    std::vector<double> values;
    const int first = static_cast<int>(task) * kRowsPerTask;
    for (int i = first; i < std::min(size, first + kRowsPerTask); ++i) {
      if (pruned.NeedsOwnValues()) table.ReadRow(i, own.data(), nullptr);
      pruned.FinalCells(i, own.data(), columns, values);
      table.WriteFilledRow(i, kPrunedValue, columns, values);
    }
  });
}

}  // namespace

std::unique_ptr<TZelkPrimitiveTable> LoadSimilarityTable(const std::string& path, int neighbourSize) {
  std::unique_ptr<TZelkPrimitiveTable> table;
  {
    TTextList lines;
    lines.MapFromFile(path);
    // Bytes of a file cut short while mapped read as zeros: whatever the
    // table or its error came to, the cut is what is reported.
    lines.ReadCheckingFile([&] {
      // Two framing lines at each end. A file too short for them fails with
      // the list's kind of error, naming the file rather than a bare index.
      if (lines.Count() < kFramingLines) {
        throw EListError("The similarity matrix \"" + path + "\" has " + CountText(lines.Count(), "line", "lines") +
                         "; it needs at least " + std::to_string(kFramingLines) +
                         ": two framing lines before the table and two after it.");
      }
      lines.Delete(0);
      lines.Delete(0);
      lines.Delete(lines.Count() - 1);
      lines.Delete(lines.Count() - 1);
      // The lines are dropped once the table is built, so their pages go back
      // as they are read rather than after the whole table.
      lines.AllowReleaseWhileRead();
      // The pruning mirrors every value above the diagonal over the one
      // below it before that one's row is ranked, so the values below it
      // are never read and need not be converted.
      table = std::make_unique<TZelkPrimitiveTable>(
          lines, TTextSource{path, kFramingLines / 2 + 1},
          [neighbourSize](int columnCount) { return PruningRuns(neighbourSize, columnCount); });
    });
  }
  RequireSquare(*table, path);
  RequireRowsInColumnOrder(*table, path);
  if (PruningRuns(neighbourSize, table->ColumnCount())) PruneAndMirror(*table, neighbourSize + 1);
  return table;
}
