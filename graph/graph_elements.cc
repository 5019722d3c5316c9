#include "graph/graph_elements.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <span>
#include <vector>

#include "graph/component_linking.h"
#include "graph/graphxml.h"
#include "graph/strong_cells.h"
#include "platform/console.h"
#include "table/TZelkPrimitiveTable.h"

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
  // Rows that are not indexed are read whole, into this.
  std::vector<double> values;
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
    // A missing value above the diagonal fails with the table's own error,
    // once the cells before it have given their edges.
    table.ReadRow(i, values.data(), nullptr);
    const int gap = table.FindUnavailableFrom(i, i + 1);
    for (int j = i + 1; j < (gap < 0 ? rows : gap); ++j) {
      const double value = values[static_cast<std::size_t>(j)];
      if (value > threshold) AppendSimilarityEdge(lines, className, prefix, i, j, value);
    }
    if (gap >= 0) table.RequireAvailable(i, gap);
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
  // its edge lines, written once.
  std::vector<std::uint8_t> hasItem(sourceColumns, 0);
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
      source.ForEachAvailable(i, [&](int column) {
        const auto j = static_cast<std::size_t>(column);
        if (hasItem[j] == 0) return;
        lines.AppendJoined({head, std::string_view(tails).substr(tailStarts[j], tailStarts[j + 1] - tailStarts[j])});
      });
    }
    ReportProgress(i, sourceRows);
  }
  EndPhase(lines);
}
