// Helpers of the export tests: documents in nodeloom's exact form, framed by
// the lines of testdata/sample.xml, which nodeloom itself wrote (export/tools/
// update_fixtures.sh). Files, scratch folders and the test data folder come
// from testing/test_files.h.
#pragma once

#include <string>
#include <vector>

#include "testing/test_files.h"

// A whole document: the sample's 19 head and style lines with the graph id
// `graphId` (written as given, not escaped), then `body` (its first line is
// line 20), then the two closing lines; CR LF after every line. Raises
// std::runtime_error when the sample cannot be read or has lost that shape.
std::string MakeDocument(const std::vector<std::string>& body, const std::string& graphId = "ratings");
