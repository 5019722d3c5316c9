// nodeloom-prepare: the three input files of nodeloom from a ratings file.
// See prepare/prepare_command.h; started by an MPI launcher as several
// processes, see prepare/distributed.h.
#include <iostream>
#include <string>
#include <vector>

#include "prepare/prepare_command.h"
#ifdef NODELOOM_WITH_MPI
#include "prepare/distributed.h"
#endif

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
#ifdef NODELOOM_WITH_MPI
  if (StartedAsSeveralProcesses()) return RunDistributedPrepare(args, std::cout, std::cerr);
#endif
  return RunPrepareCommand(args, std::cout, std::cerr);
}
