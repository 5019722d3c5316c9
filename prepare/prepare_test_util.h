// Test helpers of nodeloom-prepare: a run of the command with its streams
// kept, and text cut into lines. Files and scratch folders come from
// testing/test_files.h, which this header brings in.
#pragma once

#include <sstream>
#include <string>
#include <vector>

#include "prepare/prepare_command.h"
#include "testing/test_files.h"

// The outcome of one run of the command.
struct TRunResult {
  int status = -1;  // exit status
  std::string out;  // standard output
  std::string err;  // standard error
};

inline TRunResult RunPrepare(const std::vector<std::string>& args) {
  std::ostringstream out, err;
  TRunResult result;
  result.status = RunPrepareCommand(args, out, err);
  result.out = out.str();
  result.err = err.str();
  return result;
}

// The lines of text cut at CR LF (the last line end opens no line).
inline std::vector<std::string> SplitCrLf(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find("\r\n", start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 2;
  }
  return lines;
}
