#include "graph/similarity_loader.h"

#include <algorithm>
#include <bit>
#include <string_view>
#include <cstdint>
#include <vector>

#include "graph/neighbour_cut.h"
#include "platform/exceptions.h"
#include "platform/text_list.h"
#include "table/TZelkPrimitiveTable.h"

namespace {

// The value of a cell cut from a row's neighbours.
constexpr double kPrunedValue = -1.0;

// A square matrix of bits, one row of 64-bit words per table row.
class TBitMatrix {
 public:
  explicit TBitMatrix(int size)
      : wordsPerRow((static_cast<std::size_t>(size) + 63) / 64),
        words(wordsPerRow * static_cast<std::size_t>(size), 0) {}

  void Set(int row, int column) {
    words[Word(row, column)] |= std::uint64_t{1} << (static_cast<unsigned>(column) % 64);
  }
  // The bits of columns 64 * word .. 64 * word + 63 of row, lowest first.
  std::uint64_t RowWord(int row, std::size_t word) const {
    return words[static_cast<std::size_t>(row) * wordsPerRow + word];
  }
  std::size_t WordsPerRow() const { return wordsPerRow; }
  bool Test(int row, int column) const {
    return (words[Word(row, column)] >> (static_cast<unsigned>(column) % 64)) & 1U;
  }
  // Calls visit(column) for every set bit of row, in ascending column order.
  template <typename TVisit>
  void ForEachInRow(int row, TVisit visit) const {
    for (std::size_t word = 0; word < wordsPerRow; ++word) {
      for (std::uint64_t bits = RowWord(row, word); bits != 0; bits &= bits - 1) {
        visit(static_cast<int>(word * 64 + static_cast<std::size_t>(std::countr_zero(bits))));
      }
    }
  }

 private:
  std::size_t Word(int row, int column) const {
    return static_cast<std::size_t>(row) * wordsPerRow + static_cast<std::size_t>(column) / 64;
  }

  std::size_t wordsPerRow;           // words holding one row's bits
  std::vector<std::uint64_t> words;  // every row's bits, row after row
};

constexpr int kFramingLines = 4;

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
// to -1.0 and then copied into its column before the next.
//
// Copying a whole row into its column writes a column of a row-major table,
// one cache line per cell; the same outcome needs far fewer writes. Once row
// k is done, its cell (k, i) for i > k holds the file's value if row k kept
// column i and -1.0 otherwise, and the copy puts exactly that into (i, k);
// nothing else writes there before row i is ranked. So row i is ranked with
// file(k, i) in column k < i when row k kept column i, -1.0 otherwise, and
// its own file values in columns i and above. In the end a pair k < i holds,
// on both sides, file(k, i) when both rows kept it and -1.0 otherwise, and a
// diagonal cell keeps its value when its own row kept it.
//
// Pass 1 ranks the rows in order, copying only the kept values that lie
// right of the diagonal into their columns (the -1.0 of the others is implied
// by the kept sets), so each row is ranked from its own cells. Pass 2 then
// writes every row in place: its values where both rows kept the pair, -1.0
// elsewhere. A row is ranked by its values alone when its cut has a clear
// margin (FindCutByMargin) and by the ranking quicksort otherwise.
void PruneAndMirror(TZelkPrimitiveTable& table, int cut) {
  const int size = table.RowCount();
  TBitMatrix kept(size);            // (i, j): row i kept column j
  TBitMatrix keptTransposed(size);  // (j, i): row i kept column j
  std::vector<double> values(static_cast<std::size_t>(size));
  std::vector<double> ranked(static_cast<std::size_t>(size));
  std::vector<TRankedEntry> entries(static_cast<std::size_t>(size));
  std::vector<TRankedEntry> head;
  head.reserve(static_cast<std::size_t>(cut) + 1);

  for (int i = 0; i < size; ++i) {
    // Copying row i into its column reads every cell of the row; those left
    // of the diagonal were filled by earlier rows, so only a missing value on
    // or right of it fails, with the table's own error.
    table.RequireAvailableFrom(i, i);
    table.ReadRow(i, values.data(), nullptr);
    // Left of the diagonal, row i holds what the earlier rows' copies put
    // there: their value where they kept column i, -1.0 elsewhere.
    std::fill(ranked.begin(), ranked.begin() + i, kPrunedValue);
    keptTransposed.ForEachInRow(
        i, [&](int k) { ranked[static_cast<std::size_t>(k)] = values[static_cast<std::size_t>(k)]; });
    std::copy(values.begin() + i, values.end(), ranked.begin() + i);

    if (!FindCutByMargin(ranked, cut, head)) {
      for (int j = 0; j < size; ++j) entries[static_cast<std::size_t>(j)] = {ranked[static_cast<std::size_t>(j)], j};
      PartitionAtCut(entries, cut);
      head.assign(entries.begin(), entries.begin() + std::min(cut, size));
    }
    for (const TRankedEntry& entry : head) {
      const int column = entry.column;
      kept.Set(i, column);
      keptTransposed.Set(column, i);
      if (column > i) table.SetValue(column, i, values[static_cast<std::size_t>(column)]);
    }
  }

  // Each row keeps at most cut cells, so it is written from -1.0 and its few
  // pairs that both rows kept.
  for (int i = 0; i < size; ++i) {
    std::fill(values.begin(), values.end(), kPrunedValue);
    kept.ForEachInRow(i, [&](int j) {
      if (keptTransposed.Test(i, j)) values[static_cast<std::size_t>(j)] = table.FastValue(i, j);
    });
    table.WriteRow(i, values.data());
  }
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
