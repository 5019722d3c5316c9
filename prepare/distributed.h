// nodeloom-prepare as one of the processes an MPI launcher (mpirun, srun)
// starts: the team of prepare/prepare_team.h on MPI_COMM_WORLD. Built only
// with NODELOOM_BUILD_MPI.
//
// Process 0 writes to the real out and err; the others' text is kept and
// shown only when a failure of theirs could not be shared (the run is then
// aborted). A failure every process learns of at a stage's end ends each
// with status 2, process 0 printing the message; one process 0 meets while
// the others wait for it (writing the files) is printed, its temporaries
// removed, and the run aborted with status 2.
#pragma once

#include <ostream>
#include <string>
#include <vector>

// True when the environment shows the process was started by an MPI
// launcher as one of several processes.
bool StartedAsSeveralProcesses();

// Runs the command as this process of the launched run; MPI is started and
// ended here.
int RunDistributedPrepare(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
