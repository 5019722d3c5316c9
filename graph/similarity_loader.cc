#include "graph/similarity_loader.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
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

// The cells of a similarity file that a threshold can see after the
// pruning, gathered while the file is read, with the test that they are
// all the pruning lets through (LoadSimilarityTable with a threshold, in
// the header). Of each cell on or above the diagonal, by its value v as
// read:
//   - a candidate when v >= threshold - 1e-4: counted for its row and, off
//     the diagonal, for the row of its column (the cell's mirror);
//   - kept with its value when also v > threshold - 5e-5.
// A row's count only grows while the file is read, so the reading stops as
// soon as one exceeds the cut, or a value is a NaN or beyond 1e6 in
// magnitude; the table then reads its rows again in full, and the caller
// prunes it.
class TCellsNearThreshold final : public TReadRowSink {
 public:
  TCellsNearThreshold(double limit, int partners)
      : threshold(limit), neighbourSize(partners), candidateFloor(limit - 1e-4), keptFloor(limit - 5e-5) {}

  bool Begin(int rowCount, int columnCount, double& floor) override {
    // The range of the threshold keeps the -1.0 of a cut cell below every
    // candidate by more than the ranking's reach. Every column kept but one
    // is left to the pruning.
    if (rowCount != columnCount || !(neighbourSize > 0 && neighbourSize < columnCount - 1) ||
        !(threshold >= -0.99 && threshold <= 1e5)) {
      return false;
    }
    kept.resize(static_cast<std::size_t>(rowCount));
    counts = std::make_unique<std::atomic<int>[]>(static_cast<std::size_t>(rowCount));
    for (int row = 0; row < rowCount; ++row) counts[static_cast<std::size_t>(row)].store(0, std::memory_order_relaxed);
    accepted = true;
    floor = candidateFloor;
    return true;
  }

  bool TakeRow(const TReadRow& read) override {
    const int row = read.row;
    // Every cell from the diagonal on must have been read.
    if (stopped.load(std::memory_order_relaxed) || read.unsafe || read.firstColumn > row) return Stop();
    std::vector<TRankedEntry>& rowKept = kept[static_cast<std::size_t>(row)];
    int candidates = 0;
    for (const TReadCell& cell : read.cells) {
      if (cell.column < row || !(cell.value >= candidateFloor)) continue;
      ++candidates;
      if (cell.column > row && !Count(cell.column, 1)) return false;
      if (cell.value > keptFloor) rowKept.push_back({cell.value, cell.column});
    }
    if (!Count(row, candidates)) return false;
    // Rows that hold on average more than half the cut of candidates of
    // their own leave, as each candidate off the diagonal also counts for
    // the row of its column, almost surely some row past the cut: the
    // reading gives up after a few of them rather than at that row, which
    // costs nothing but the time the table is then pruned in.
    const std::int64_t rowsSoFar = rowsTaken.fetch_add(1, std::memory_order_relaxed) + 1;
    const std::int64_t ownSoFar = ownTaken.fetch_add(candidates, std::memory_order_relaxed) + candidates;
    return rowsSoFar < kRowsBeforeGuess || ownSoFar * 2 <= rowsSoFar * (neighbourSize + 1) || Stop();
  }

  // Begin accepted the table.
  bool Accepted() const { return accepted; }
  // A row had too many candidates or an unsafe value: the cells are not all
  // known, and the table must be pruned.
  bool Stopped() const { return stopped.load(std::memory_order_relaxed); }
  // The row's kept cells from its diagonal on, ascending by column.
  const std::vector<TRankedEntry>& Kept(int row) const { return kept[static_cast<std::size_t>(row)]; }

 private:
  bool Stop() {
    stopped.store(true, std::memory_order_relaxed);
    return false;
  }

  // Adds to a row's candidates (its own and those of its column above the
  // diagonal); every addition to a row goes through one atomic counter, so
  // whichever one passes the cut sees it.
  bool Count(int row, int added) {
    const int before = counts[static_cast<std::size_t>(row)].fetch_add(added, std::memory_order_relaxed);
    return before + added <= neighbourSize + 1 || Stop();
  }

  const double threshold;
  const int neighbourSize;
  const double candidateFloor;  // threshold - 1e-4
  const double keptFloor;       // threshold - 5e-5
  bool accepted = false;
  std::atomic<bool> stopped{false};
  static constexpr std::int64_t kRowsBeforeGuess = 8;
  std::atomic<std::int64_t> rowsTaken{0};       // rows taken so far
  std::atomic<std::int64_t> ownTaken{0};        // their own candidates
  std::unique_ptr<std::atomic<int>[]> counts;   // candidates per row so far
  std::vector<std::vector<TRankedEntry>> kept;  // per row, its kept cells from the diagonal on
};

// Writes every row of a table read through cells (accepted, not stopped)
// as the pruning would leave its cells above the threshold: the kept cells
// of its own part and of its column above the diagonal, mirrored, with
// their values, and -1.0 in every other cell. Raises first, as the pruning
// does, for the lowest row with a cell on or above the diagonal that holds
// no value.
void WriteCellsNearThreshold(TZelkPrimitiveTable& table, const TCellsNearThreshold& cells) {
  const int size = table.RowCount();
  for (int row = 0; row < size; ++row) table.RequireAvailableFrom(row, row);
  std::vector<std::vector<TRankedEntry>> mirrored(static_cast<std::size_t>(size));
  for (int row = 0; row < size; ++row) {
    for (const TRankedEntry& cell : cells.Kept(row)) {
      if (cell.column > row) mirrored[static_cast<std::size_t>(cell.column)].push_back({cell.value, row});
    }
  }
  constexpr int kRowsPerTask = 16;
  const std::size_t sizeCells = static_cast<std::size_t>(size);
  ParallelFor((sizeCells + kRowsPerTask - 1) / kRowsPerTask, UsableProcessorCount(), [&](std::size_t task) {
    std::vector<int> columns;
    std::vector<double> values;
    const int first = static_cast<int>(task) * kRowsPerTask;
    for (int i = first; i < std::min(size, first + kRowsPerTask); ++i) {
      columns.clear();
      values.clear();
      const std::vector<TRankedEntry>* parts[] = {&mirrored[static_cast<std::size_t>(i)], &cells.Kept(i)};
      for (const std::vector<TRankedEntry>* part : parts) {
        for (const TRankedEntry& cell : *part) {
          columns.push_back(cell.column);
          values.push_back(cell.value);
        }
      }
      table.WriteFilledRow(i, kPrunedValue, columns, values);
    }
  });
}

std::unique_ptr<TZelkPrimitiveTable> Load(const std::string& path, int neighbourSize, const double* threshold) {
  std::unique_ptr<TZelkPrimitiveTable> table;
  std::unique_ptr<TCellsNearThreshold> nearThreshold;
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
      const TTextSource source{path, kFramingLines / 2 + 1};
      // The pruning mirrors every value above the diagonal over the one
      // below it before that one's row is ranked, so the values below it
      // are never read and need not be converted.
      const std::function<bool(int)> lowerValuesUnused = [neighbourSize](int columnCount) {
        return PruningRuns(neighbourSize, columnCount);
      };
      if (threshold != nullptr && lines.IsFileMapping()) {
        // Should the cells near the threshold not fit, the table reads the
        // lines again in full, as below.
        nearThreshold = std::make_unique<TCellsNearThreshold>(*threshold, neighbourSize);
        table = std::make_unique<TZelkPrimitiveTable>(lines, source, lowerValuesUnused, *nearThreshold);
        return;
      }
      table = std::make_unique<TZelkPrimitiveTable>(lines, source, lowerValuesUnused);
    });
  }
  RequireSquare(*table, path);
  RequireRowsInColumnOrder(*table, path);
  if (!PruningRuns(neighbourSize, table->ColumnCount())) return table;
  if (nearThreshold != nullptr && nearThreshold->Accepted() && !nearThreshold->Stopped()) {
    WriteCellsNearThreshold(*table, *nearThreshold);
  } else {
    PruneAndMirror(*table, neighbourSize + 1);
  }
  return table;
}

}  // namespace

std::unique_ptr<TZelkPrimitiveTable> LoadSimilarityTable(const std::string& path, int neighbourSize) {
  return Load(path, neighbourSize, nullptr);
}

std::unique_ptr<TZelkPrimitiveTable> LoadSimilarityTable(const std::string& path, int neighbourSize, double threshold) {
  return Load(path, neighbourSize, &threshold);
}
