// The processes of one nodeloom-prepare run started together by a launcher
// (prepare/distributed.h builds them on MPI). The command sees them through
// this interface alone, so it builds and runs without MPI.
//
// Every process reads the ratings itself and sums the pairs of its share of
// the rows (prepare/row_shares.h); process 0 alone checks the outputs,
// takes the prefix's lock, prints and writes the files, merging each run of
// rows' lists from every process's cells as it comes to it, so the files are
// those of a run of one process.
#pragma once

#include <exception>
#include <string>
#include <vector>

#include "platform/file_io.h"
#include "prepare/neighbours.h"
#include "prepare/row_shares.h"
#include "prepare/similarity.h"

class TPrepareTeam {
 public:
  virtual ~TPrepareTeam() = default;

  virtual int Rank() const = 0;  // this process, 0 .. Size()-1; 0 prints and writes
  virtual int Size() const = 0;  // the processes of the run

  // The end of a stage every process reaches. When any process comes with
  // a failure, raises Exception with the message of the first of them (the
  // lowest rank; "out of memory" for std::bad_alloc) on every process.
  virtual void Settle(std::exception_ptr failure) = 0;

  // The console line naming the processes and their threads (threads is
  // this process's), without a line break. Every process calls it.
  virtual std::string Describe(int threads) = 0;

  // This process's share of rows and the cells summed from them
  // (ComputeShareCandidates). Purely local: no process waits for another.
  virtual TListShare ComputeShare(const TSimilarityRows& rows, const TNeighbourOptions& options,
                                  const TProgress& progress) = 0;

  // Sums every process's counts into share's and computes its rows short
  // of K whole (CompleteShare). Every process calls it after a Settle.
  virtual void CompleteShare(TListShare& share, const TSimilarityRows& rows, const TNeighbourOptions& options) = 0;

  // On process 0 (file not null): writes the framed neighbour list of
  // every row to file (WriteNeighbourList's bytes), run by run in row
  // order, each run's lists merged from every process's contribution to
  // it (AppendContribution, MergeContributions), received as it comes to
  // the run. On the others: sends its contribution to each run to process
  // 0 in that order.
  virtual void WriteLists(TAtomicFile* file, const TListShare& share, const std::vector<std::string>& names,
                          const std::string& title, int decimals, int threads) = 0;
};
