// Test helpers of nodeloom-prepare: a run of the command with its streams
// kept. Files, scratch folders and text cut into lines come from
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
