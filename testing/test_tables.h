// Tables for the tests: built from table text or from values, and printed as
// one string, so that one EXPECT_EQ checks a whole table: its column names,
// its row names, which cells hold a value, the values bit for bit and the
// auxiliary values.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "table/TZelkPrimitiveTable.h"

// The table that the table-text lines give (header line first), read as the
// table reads text. Throws what reading throws.
std::unique_ptr<TZelkPrimitiveTable> MakeTable(const std::vector<std::string>& lines);

// A table of the given row and column names whose cells take `values` row by
// row; NaN leaves a cell unavailable, and so do cells past the values' end.
std::unique_ptr<TZelkPrimitiveTable> MakeTable(const std::vector<std::string>& rows,
                                               const std::vector<std::string>& columns,
                                               const std::vector<double>& values = {});

// A square table named n0, n1, ... of the given rows of values; NaN leaves a
// cell unavailable.
std::unique_ptr<TZelkPrimitiveTable> MakeSquareTable(const std::vector<std::vector<double>>& values);

// "|u|v|w\na|-|1|0.5\n...": the column names after the corner, then a line per
// row with its name and each cell: "-" for an unavailable cell, otherwise its
// value (ShortestText), followed by "{aux}" when the auxiliary value is not
// -1.
std::string DumpTable(const TZelkPrimitiveTable& table);

// The row names, in order.
std::vector<std::string> RowNamesOf(const TZelkPrimitiveTable& table);

// The shortest text that reads back as exactly `value`.
std::string ShortestText(double value);
