// Test helpers of the table library: a table written out as one string, so
// that one EXPECT_EQ checks names, availability, values and auxiliary values,
// and the plain reading of table text that the fast reader is compared with.
#pragma once

#include <charconv>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "table/TZelkPrimitiveTable.h"
#include "table/number_text.h"

// "|u|v|w\na|-|1|0.5\n...": the column names after the corner, then a line per
// row with its name and each cell: "-" for an unavailable cell, otherwise its
// value (shortest form that reads back), followed by "{aux}" when the
// auxiliary value is not -1.
inline std::string DumpTable(const TZelkPrimitiveTable& table) {
  auto number = [](double value) {
    char text[40];
    return std::string(text, std::to_chars(text, text + sizeof text, value).ptr);
  };
  std::string out;
  for (int column = 0; column < table.ColumnCount(); ++column) {
    out += "|";
    out += table.ColumnNames()[column];
  }
  out += "\n";
  for (int row = 0; row < table.RowCount(); ++row) {
    out += table.RowNames()[row];
    for (int column = 0; column < table.ColumnCount(); ++column) {
      TZelkConstCellRef cell = table.GetCell(row, column);
      out += "|";
      out += cell.IsAvailable() ? number(cell.GetValue()) : "-";
      if (cell.GetAuxValue() != -1.0) {
        out += "{";
        out += number(cell.GetAuxValue());
        out += "}";
      }
    }
    out += "\n";
  }
  return out;
}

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
