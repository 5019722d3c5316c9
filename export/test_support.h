// Helpers of the export tests: documents in nodeloom's exact form. Files,
// scratch folders and the test data folder come from testing/test_files.h.
#pragma once

#include <string>
#include <vector>

#include "testing/test_files.h"

// A whole document: nodeloom's 19 header and style lines (graph id `graphId`),
// then `body` (its first line is line 20), then the closing lines; CR LF
// after every line.
std::string MakeDocument(const std::vector<std::string>& body, const std::string& graphId = "ratings");
