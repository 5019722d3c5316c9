// nodeloom-prepare: the three input files of nodeloom from a ratings file.
// See prepare/prepare_command.h.
#include <iostream>
#include <string>
#include <vector>

#include "prepare/prepare_command.h"

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  return RunPrepareCommand(args, std::cout, std::cerr);
}
