#include "graph/graph_elements.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <string>
#include <span>
#include <vector>

#include "graph/component_linking.h"
#include "graph/graphxml.h"
#include "graph/strong_cells.h"
#include "platform/console.h"
#include "table/TZelkPrimitiveTable.h"

namespace {

// The progress after unit index of count: the index divided by the count,
// times 100, in that order of operations (other orders can round a value such
// as 23 / 160 to another "%5.2f").
void ReportProgress(int index, int count) {
  Console().WriteProgress(static_cast<double>(index) / count * 100.0);
}

void EndPhase(TTextList& lines) {
  Console().WriteProgressEnd();
  lines.Append("");
  Console().Write("\n");
}

}  // namespace

void AddNodeElements(TTextList& lines, const TZelkPrimitiveTable& table, std::string_view className,
                     std::string_view prefix, std::string_view linkBase) {
  const int rows = table.RowCount();
  const TZelkNameList& names = table.RowNames();
  for (int n = 0; n < rows; ++n) {
    AppendNodeElement(lines, className, prefix, n, names[n], linkBase);
    ReportProgress(n, rows);
  }
  EndPhase(lines);
}

void AddSimilarityEdges(TTextList& lines, const TZelkPrimitiveTable& table, double threshold,
                        std::string_view className, std::string_view prefix, bool showIsolatedNodes) {
  RequireSquareForLinking(table);
  const int rows = table.RowCount();
  const TStrongCells strong(table, threshold);
  // Rows that are not indexed are read whole, into these.
  std::vector<double> values;
  std::vector<std::uint8_t> available;
  for (int i = 0; i < rows; ++i) {
    if (strong.IsIndexed(i)) {
      const std::span<const int> partners = strong.Columns(i);
      for (auto j = std::upper_bound(partners.begin(), partners.end(), i); j != partners.end(); ++j) {
        AppendSimilarityEdge(lines, className, prefix, i, *j, table.FastValue(i, *j));
      }
      ReportProgress(i, rows);
      continue;
    }
    values.resize(static_cast<std::size_t>(rows));
    available.resize(static_cast<std::size_t>(rows));
    table.ReadRow(i, values.data(), available.data());
    for (int j = i + 1; j < rows; ++j) {
      // A missing value above the diagonal fails with the table's own error.
      if (!available[static_cast<std::size_t>(j)]) table.GetValue(i, j);
      const double value = values[static_cast<std::size_t>(j)];
      if (value > threshold) AppendSimilarityEdge(lines, className, prefix, i, j, value);
    }
    ReportProgress(i, rows);
  }
  LinkComponents(lines, table, strong, threshold, prefix, showIsolatedNodes);
  EndPhase(lines);
}

void AddReferenceEdges(TTextList& lines, const TZelkPrimitiveTable& source, const TZelkPrimitiveTable& users,
                       const TZelkPrimitiveTable& items, std::string_view className, std::string_view userPrefix,
                       std::string_view itemPrefix) {
  const int sourceRows = source.RowCount();
  const auto sourceColumns = static_cast<std::size_t>(source.ColumnCount());
  // Each source column's item node, looked up once (lookups change nothing,
  // so this is what a lookup per available cell would find), and the tail of
  // its edge lines, written once. Columns without an item get a 0 in
  // hasItem, one byte per column like the availability of ReadRow, padded
  // to whole 8-byte words.
  const std::size_t paddedColumns = (sourceColumns + 7) / 8 * 8;
  std::vector<std::uint8_t> hasItem(paddedColumns, 0);
  std::vector<std::uint8_t> available(paddedColumns, 0);
  std::string tails;
  std::vector<std::size_t> tailStarts(sourceColumns + 1, 0);
  for (std::size_t j = 0; j < sourceColumns; ++j) {
    const int item = items.RowNames().IndexOf(source.ColumnNames()[static_cast<int>(j)]);
    if (item >= 0) {
      hasItem[j] = 1;
      tails += ReferenceEdgeTail(itemPrefix, item);
    }
    tailStarts[j + 1] = tails.size();
  }
  for (int i = 0; i < sourceRows; ++i) {
    const int user = users.RowNames().IndexOf(source.RowNames()[i]);
    if (user >= 0) {
      const std::string head = ReferenceEdgeHead(className, userPrefix, user);
      source.ReadRow(i, nullptr, available.data());
      // Eight columns at a time: most words of a sparse row are empty, and a
      // set byte of the rest is found without a branch per column. Byte k of
      // a word is column first + k on this little-endian machine.
      static_assert(std::endian::native == std::endian::little);
      for (std::size_t first = 0; first < paddedColumns; first += 8) {
        std::uint64_t cells;
        std::uint64_t linked;
        std::memcpy(&cells, available.data() + first, sizeof cells);
        std::memcpy(&linked, hasItem.data() + first, sizeof linked);
        for (std::uint64_t bits = cells & linked; bits != 0; bits &= bits - 1) {
          const std::size_t j = first + static_cast<std::size_t>(std::countr_zero(bits)) / 8;
          lines.AppendJoined({head, std::string_view(tails).substr(tailStarts[j], tailStarts[j + 1] - tailStarts[j])});
        }
      }
    }
    ReportProgress(i, sourceRows);
  }
  EndPhase(lines);
}
