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
