// Helpers for the graph tests: small tables written as text, and tables
// printed as text so that one EXPECT_EQ compares a whole table.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "table/TZelkPrimitiveTable.h"

// The table of the given table-text lines (header line first).
std::unique_ptr<TZelkPrimitiveTable> MakeTable(const std::vector<std::string>& lines);

// A square table named n0, n1, ... of the given values; NaN marks a cell
// left unavailable.
std::unique_ptr<TZelkPrimitiveTable> MakeSquareTable(const std::vector<std::vector<double>>& values);

// The table as text: one line per row, "name: v v v", with "-" for an
// unavailable cell and each value in its shortest exact form.
std::string DumpTable(const TZelkPrimitiveTable& table);

// The row names, in order.
std::vector<std::string> RowNamesOf(const TZelkPrimitiveTable& table);

// The lines of a text list.
std::vector<std::string> LinesOf(const TTextList& lines);

// prefix followed by number in decimal: "n" and 3 give "n3".
std::string NumberedName(std::string_view prefix, int number);

// The shortest text that reads back as value.
std::string ShortestText(double value);

// Writes text to a file under the test's temporary directory, named after
// the running test and name, and returns its path.
std::string WriteTempFile(const std::string& name, const std::string& text);
