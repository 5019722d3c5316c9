/*
 * Small helpers for the graph tests that copy lines out of a text list, number names, write
 * scratch files and put complete table rows back.
 */
#include "graph/graph_test_util.h"

#include <vector>

#include "table/TZelkPrimitiveTable.h"
#include "testing/test_files.h"

std::string NumberedName(std::string_view prefix, int number) {
  // Appended rather than joined with +, which GCC 12 misreports under -Wrestrict.
  std::string name(prefix);
  name += std::to_string(number);
  return name;
}

std::vector<std::string> LinesOf(const TTextList& lines) {
  std::vector<std::string> result;
  for (int i = 0; i < lines.Count(); ++i) result.emplace_back(lines[i]);
  return result;
}

std::string WriteTempFile(const std::string& name, const std::string& text) {
  const std::string path = ProcessScratchDir().File(name);
  WriteFile(path, text);
  return path;
}

void RewriteCompleteRows(TZelkPrimitiveTable& table) {
  std::vector<double> values(static_cast<std::size_t>(table.ColumnCount()));
  for (int row = 0; row < table.RowCount(); ++row) {
    // A result of zero or more is the column of a gap; such rows are skipped, so WriteRow receives
    // only complete rows.
    if (table.FindUnavailableFrom(row, 0) >= 0) continue;
    table.ReadRow(row, values.data(), nullptr);
    table.WriteRow(row, values.data());
  }
}
