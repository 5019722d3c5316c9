#include "graph/similarity_loader.h"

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
  bool Test(int row, int column) const {
    return (words[Word(row, column)] >> (static_cast<unsigned>(column) % 64)) & 1U;
  }

 private:
  std::size_t Word(int row, int column) const {
    return static_cast<std::size_t>(row) * wordsPerRow + static_cast<std::size_t>(column) / 64;
  }

  std::size_t wordsPerRow;           // words holding one row's bits
  std::vector<std::uint64_t> words;  // every row's bits, row after row
};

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

// Cuts every row to its cut strongest cells and makes the table symmetric,
// with the outcome of processing rows in ascending order, each ranked, cut
// to -1.0 and then copied into its column before the next.
//
// That order is computed without writing any column. Once row k is done, its
// cell (k, i) for i > k holds the file's value if row k kept it and -1.0
// otherwise, and copying row k into column k puts exactly that into (i, k);
// nothing else writes there before row i is ranked. So row i is ranked with
// file(k, i) in column k < i when row k kept column i, -1.0 otherwise, and
// its own file values in columns i and above. The final value of a pair
// k < i, on both sides, is file(k, i) when both rows kept it and -1.0
// otherwise; a diagonal cell keeps its value when its own row kept it.
// Pass 1 finds every row's kept columns, reading the file's values that lie
// above the diagonal (left untouched); pass 2 writes the final rows from the
// bottom up, so that the upper values it reads are still the file's.
void PruneAndMirror(TZelkPrimitiveTable& table, int cut) {
  const int size = table.RowCount();
  TBitMatrix kept(size);            // (i, j): row i kept column j
  TBitMatrix keptTransposed(size);  // (j, i): row i kept column j
  std::vector<double> values(static_cast<std::size_t>(size));
  std::vector<std::uint8_t> available(static_cast<std::size_t>(size));
  std::vector<TRankedEntry> entries(static_cast<std::size_t>(size));

  for (int i = 0; i < size; ++i) {
    table.ReadRow(i, values.data(), available.data());
    // Copying row i into its column reads every cell of the row; those left
    // of the diagonal were filled by earlier rows, so only a missing value on
    // or right of it fails, with the table's own error.
    for (int j = i; j < size; ++j) {
      if (!available[static_cast<std::size_t>(j)]) table.GetValue(i, j);
    }
    for (int k = 0; k < i; ++k) {
      entries[static_cast<std::size_t>(k)] = {keptTransposed.Test(i, k) ? table.FastValue(k, i) : kPrunedValue, k};
    }
    for (int j = i; j < size; ++j) entries[static_cast<std::size_t>(j)] = {values[static_cast<std::size_t>(j)], j};
    PartitionAtCut(entries, cut);
    for (int position = 0; position < cut; ++position) {
      const int column = entries[static_cast<std::size_t>(position)].column;
      kept.Set(i, column);
      keptTransposed.Set(column, i);
    }
  }

  for (int i = size - 1; i >= 0; --i) {
    table.ReadRow(i, values.data(), nullptr);
    for (int j = 0; j < size; ++j) {
      double& value = values[static_cast<std::size_t>(j)];
      if (!(kept.Test(i, j) && keptTransposed.Test(i, j))) {
        value = kPrunedValue;
      } else if (j < i) {
        // Row i holds the file's values only right of its diagonal.
        value = table.FastValue(j, i);
      }
    }
    table.WriteRow(i, values.data());
  }
}

}  // namespace

std::unique_ptr<TZelkPrimitiveTable> LoadSimilarityTable(const std::string& path, int neighbourSize) {
  std::unique_ptr<TZelkPrimitiveTable> table;
  {
    TTextList lines;
    lines.LoadFromFile(path);
    // Two framing lines at each end; a file too short for them fails here
    // with the list's index error.
    lines.Delete(0);
    lines.Delete(0);
    lines.Delete(lines.Count() - 1);
    lines.Delete(lines.Count() - 1);
    table = std::make_unique<TZelkPrimitiveTable>(lines);
  }
  RequireSquare(*table, path);
  if (neighbourSize > 0 && neighbourSize < table->ColumnCount()) PruneAndMirror(*table, neighbourSize + 1);
  return table;
}
