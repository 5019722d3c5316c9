// Row shares: the rows of a list computation cut into runs of consecutive
// rows and dealt to the processes of a shared run, so that each process
// has about the same work (prepare/neighbours.h, WholeRowWork) and the runs
// can be gathered back in row order one at a time.
//
//   std::vector<TRowRun> runs = PlanRowShares(WholeRowWork(rows), 3);
//   for (const TRowRun& run : runs) if (run.owner == rank) ... rows run.first .. run.last-1
#pragma once

#include <cstdint>
#include <vector>

struct TRowRun {
  int first = 0;  // the run's first row
  int last = 0;   // one past its last row
  int owner = 0;  // the process computing it, 0 .. processes-1

  bool operator==(const TRowRun&) const = default;
};

// Cuts rows 0 .. work.size()-1 into runs of about a (runsPerProcess ·
// processes)-th of the total work each (a row heavier than that is a run
// of its own; no run is empty) and deals them in row order, each to the
// process with the least work so far (the lowest of those tied). The same
// work gives the same plan on every process.
std::vector<TRowRun> PlanRowShares(const std::vector<std::uint64_t>& work, int processes, int runsPerProcess = 16);

#include "prepare/neighbours.h"

// The lists of the rows of the runs of `runs` that process `owner` computes,
// in row order (ComputeNeighbourListsOfRows).
TNeighbourLists ComputeListsOfOwner(const TSimilarityRows& rows, const TNeighbourOptions& options,
                                    const std::vector<TRowRun>& runs, int owner, const TProgress& progress = {});
