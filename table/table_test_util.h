// Test helper of the table library: the plain reading of table text that the
// fast reader is compared with, in the form of testing/test_tables.h's
// DumpTable.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "table/TZelkPrimitiveTable.h"
#include "table/number_text.h"
#include "testing/test_tables.h"

// The table text read step by step by the rules: SplitLine each line,
// AddColumn the header's names, AddRow each row's name, and for each
// non-empty value field fetch the cell, then convert the field with
// ParseNumberText. Throws what those operations throw.
inline std::unique_ptr<TZelkPrimitiveTable> BuildByTheRules(const std::vector<std::string>& lines) {
  auto built = std::make_unique<TZelkPrimitiveTable>();
  TZelkPrimitiveTable& table = *built;
  if (lines.empty()) return built;
  std::vector<std::string> fields;
  table.SplitLine(lines[0], fields);
  for (std::size_t i = 1; i < fields.size(); ++i) table.AddColumn(fields[i]);
  for (std::size_t line = 1; line < lines.size(); ++line) {
    fields.clear();
    table.SplitLine(lines[line], fields);
    int row = table.AddRow(fields[0]);
    for (std::size_t j = 1; j < fields.size(); ++j) {
      if (fields[j].empty()) continue;
      TZelkCellRef cell = table.GetCell(row, static_cast<int>(j) - 1);
      if (std::optional<double> value = ParseNumberText(fields[j])) cell.SetValue(*value);
    }
  }
  return built;
}

// The same, as DumpTable gives it.
inline std::string ReadByTheRules(const std::vector<std::string>& lines) {
  return DumpTable(*BuildByTheRules(lines));
}

// A sink that keeps every row the reader hands it, at a given floor, and
// stops the reading at row stopAt (never when it is negative).
class TRecordingSink final : public TReadRowSink {
 public:
  explicit TRecordingSink(double floorValue, int stopRow = -1) : floor(floorValue), stopAt(stopRow) {}

  bool Begin(int rowCount, int columnCount, double& floorOut) override {
    rows.assign(static_cast<std::size_t>(rowCount), {});
    columns = columnCount;
    floorOut = floor;
    return true;
  }

  bool TakeRow(const TReadRow& read) override {
    if (read.row == stopAt) return false;
    TRow& kept = rows[static_cast<std::size_t>(read.row)];
    kept.taken = true;
    kept.firstColumn = read.firstColumn;
    kept.unsafe = read.unsafe;
    kept.cells.assign(read.cells.begin(), read.cells.end());
    for (int column = 0; column < read.columnCount; ++column) {
      kept.available.push_back((read.bits[column / 64] >> (column % 64)) & 1U);
    }
    return true;
  }

  // Row row as one line: "safe" or "unsafe", a + or - for each cell's
  // availability, then " column=value" for each cell handed over.
  std::string DumpRow(int row) const {
    const TRow& kept = rows[static_cast<std::size_t>(row)];
    std::string dump = kept.unsafe ? "unsafe" : "safe";
    for (const char available : kept.available) dump += available != 0 ? "+" : "-";
    for (const TReadCell& cell : kept.cells) {
      dump.append(" ").append(std::to_string(cell.column)).append("=").append(ShortestText(cell.value));
    }
    return dump;
  }

  struct TRow {
    bool taken = false;
    int firstColumn = 0;
    bool unsafe = false;
    std::vector<TReadCell> cells;
    std::vector<char> available;
  };
  const double floor;
  const int stopAt;
  int columns = 0;
  std::vector<TRow> rows;
};
