// Helpers of the graph tests beside the shared ones of testing/test_tables.h
// (tables built and printed), which this header brings in.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/text_list.h"
#include "testing/test_tables.h"

// The lines of a text list.
std::vector<std::string> LinesOf(const TTextList& lines);

// prefix followed by number in decimal: "n" and 3 give "n3".
std::string NumberedName(std::string_view prefix, int number);

// Writes every row of table that holds no gap back whole (WriteRow), so
// that rows of one common value take the filled form of pruned rows.
void RewriteCompleteRows(TZelkPrimitiveTable& table);

// Writes text to the file `name` of the process's scratch folder
// (testing/test_files.h) and returns its path.
std::string WriteTempFile(const std::string& name, const std::string& text);
