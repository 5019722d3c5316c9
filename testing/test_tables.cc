/*
 * Builds small tables from text lines or from numbers, and turns a table back into text that a
 * test can compare in one go. The builders skip NaN when storing, and DumpTable shows the cells
 * left unset as "-", taking the text of each number from ShortestText.
 */
#include "testing/test_tables.h"

#include <charconv>
#include <cmath>

std::unique_ptr<TZelkPrimitiveTable> MakeTable(const std::vector<std::string>& lines) {
  return std::make_unique<TZelkPrimitiveTable>(lines);
}

std::unique_ptr<TZelkPrimitiveTable> MakeTable(const std::vector<std::string>& rows,
                                               const std::vector<std::string>& columns,
                                               const std::vector<double>& values) {
  auto table = std::make_unique<TZelkPrimitiveTable>(rows, columns);
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (!std::isnan(values[i])) {
      // With 3 columns, i = 4 lands in row 1, column 1. Values need at least one column, because
      // the index is divided by the column count.
      table->SetValue(static_cast<int>(i / columns.size()), static_cast<int>(i % columns.size()), values[i]);
    }
  }
  return table;
}

std::unique_ptr<TZelkPrimitiveTable> MakeSquareTable(const std::vector<std::vector<double>>& values) {
  std::vector<std::string> names;
  for (std::size_t k = 0; k < values.size(); ++k) {
    // Appended rather than joined with +, which GCC 12 misreports under -Wrestrict.
    std::string name = "n";
    name += std::to_string(k);
    names.push_back(std::move(name));
  }
  // The number of rows sets both sides, so a shorter row leaves its last cells unset and no row
  // may be longer.
  auto table = std::make_unique<TZelkPrimitiveTable>(names, names);
  for (std::size_t i = 0; i < values.size(); ++i) {
    for (std::size_t j = 0; j < values[i].size(); ++j) {
      if (!std::isnan(values[i][j])) table->SetValue(static_cast<int>(i), static_cast<int>(j), values[i][j]);
    }
  }
  return table;
}

std::string ShortestText(double value) {
  char text[40];
  // The longest shortest form of a double takes 24 characters, so the buffer suffices. No
  // terminating zero is written, hence the end pointer.
  auto result = std::to_chars(text, text + sizeof text, value);
  return std::string(text, result.ptr);
}

std::string DumpTable(const TZelkPrimitiveTable& table) {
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
      out += cell.IsAvailable() ? ShortestText(cell.GetValue()) : "-";
      // Tested apart from availability: an unset cell with auxiliary value 2 prints "-{2}".
      if (cell.GetAuxValue() != -1.0) {
        out += "{";
        out += ShortestText(cell.GetAuxValue());
        out += "}";
      }
    }
    out += "\n";
  }
  return out;
}

std::vector<std::string> RowNamesOf(const TZelkPrimitiveTable& table) {
  std::vector<std::string> names;
  for (int i = 0; i < table.RowCount(); ++i) names.emplace_back(table.RowNames()[i]);
  return names;
}
