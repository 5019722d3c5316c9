// Row shares: the rows of a list computation cut into runs of consecutive
// rows and dealt to the processes of a shared run, so that each process
// has about the same work (prepare/neighbours.h, PairRowWork) and the runs
// can be gathered back in row order one at a time.
//
//   std::vector<TRowRun> runs = PlanRowShares(PairRowWork(rows), 3);
//   for (const TRowRun& run : runs) if (run.owner == rank) ... rows run.first .. run.last-1
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "prepare/neighbours.h"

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

// The work of each row as the row a pair is summed from (step 1 of
// prepare/neighbours.h): the entries after it in its columns, and its own.
std::vector<std::uint64_t> PairRowWork(const TSimilarityRows& rows);

// One process's part of one kind of lists: the cells it found from its
// rows, and the lists it computed whole.
struct TListShare {
  std::vector<TRowRun> runs;             // every process's runs, in row order (by PairRowWork)
  int process = 0;                       // whose share
  int neighbours = 0;                    // K
  TNeighbourLists candidates;            // every row's cells summed from this process's rows
  std::vector<std::uint32_t> counts;     // each row's number of candidates (then: of all processes')
  std::vector<std::uint8_t> whole;       // per row: 1 when its list is computed whole by its run's owner
  std::vector<std::uint32_t> wholeRows;  // this process's rows computed whole, ascending
  TNeighbourLists wholeLists;            // their lists, in that order
};

// Process `process` of `processes`: its runs and the cells summed from its
// rows (ComputeNeighbourCandidates); counts holds its own counts.
TListShare ComputeShareCandidates(const TSimilarityRows& rows, const TNeighbourOptions& options, int processes,
                                  int process, const TProgress& progress = {});

// Once counts holds the sums of every process's counts: marks the rows
// short of K that must be computed whole and computes this process's.
void CompleteShare(TListShare& share, const TSimilarityRows& rows, const TNeighbourOptions& options);

// The cells this process gives for the rows first .. last-1, appended to
// entries with one start a row appended to starts (starts holds the first
// start): the candidates of a row not computed whole, the whole list of
// one of its own, nothing for another's.
void AppendContribution(const TListShare& share, int first, int last, std::vector<std::size_t>& starts,
                        std::vector<TSimilarityRows::TPartner>& entries);

// The lists of rows first .. last-1 from every process's contribution to
// them (parts[p]: starts from 0, entries): each row's cells of all, cut by
// CutToList.
TNeighbourLists MergeContributions(
    const std::vector<std::pair<std::vector<std::size_t>, std::vector<TSimilarityRows::TPartner>>>& parts,
    int rowsOfRun, const TNeighbourOptions& options, int rowCount);
