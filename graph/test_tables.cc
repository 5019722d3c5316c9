#include "graph/test_tables.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <fstream>

std::unique_ptr<TZelkPrimitiveTable> MakeTable(const std::vector<std::string>& lines) {
  return std::make_unique<TZelkPrimitiveTable>(lines);
}

std::string NumberedName(std::string_view prefix, int number) {
  // Appended rather than joined with +, which GCC 12 misreports under -Wrestrict.
  std::string name(prefix);
  name += std::to_string(number);
  return name;
}

std::string ShortestText(double value) {
  char text[40];
  auto result = std::to_chars(text, text + sizeof text, value);
  return std::string(text, result.ptr);
}

std::unique_ptr<TZelkPrimitiveTable> MakeSquareTable(const std::vector<std::vector<double>>& values) {
  std::vector<std::string> names;
  for (std::size_t k = 0; k < values.size(); ++k) names.push_back(NumberedName("n", static_cast<int>(k)));
  auto table = std::make_unique<TZelkPrimitiveTable>(names, names);
  for (std::size_t i = 0; i < values.size(); ++i) {
    for (std::size_t j = 0; j < values[i].size(); ++j) {
      if (!std::isnan(values[i][j])) table->SetValue(static_cast<int>(i), static_cast<int>(j), values[i][j]);
    }
  }
  return table;
}

std::string DumpTable(const TZelkPrimitiveTable& table) {
  std::string text;
  for (int i = 0; i < table.RowCount(); ++i) {
    text += table.RowNames()[i];
    text += ':';
    for (int j = 0; j < table.ColumnCount(); ++j) {
      text += ' ';
      text += table.IsAvailable(i, j) ? ShortestText(table.GetValue(i, j)) : "-";
    }
    text += '\n';
  }
  return text;
}

std::vector<std::string> RowNamesOf(const TZelkPrimitiveTable& table) {
  std::vector<std::string> names;
  for (int i = 0; i < table.RowCount(); ++i) names.emplace_back(table.RowNames()[i]);
  return names;
}

std::vector<std::string> LinesOf(const TTextList& lines) {
  std::vector<std::string> result;
  for (int i = 0; i < lines.Count(); ++i) result.emplace_back(lines[i]);
  return result;
}

std::string WriteTempFile(const std::string& name, const std::string& text) {
  // Tests may run in parallel processes: each names its files after itself.
  const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
  std::string path = testing::TempDir();
  for (std::string_view part : {"graph_", test->test_suite_name(), "_", test->name(), "_"}) path += part;
  path += name;
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file << text;
  return path;
}
