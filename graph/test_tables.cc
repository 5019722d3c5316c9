#include "graph/test_tables.h"

#include <gtest/gtest.h>

#include <fstream>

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
  // Tests may run in parallel processes: each names its files after itself.
  const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
  std::string path = testing::TempDir();
  for (std::string_view part : {"graph_", test->test_suite_name(), "_", test->name(), "_"}) path += part;
  path += name;
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file << text;
  return path;
}
