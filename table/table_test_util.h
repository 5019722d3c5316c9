// Test helpers of the table library: a table written out as one string, so
// that one EXPECT_EQ checks names, availability, values and auxiliary values.
#pragma once

#include <charconv>
#include <string>

#include "table/TZelkPrimitiveTable.h"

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
