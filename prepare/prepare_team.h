// The processes of one nodeloom-prepare run started together by a launcher
// (prepare/distributed.h builds them on MPI). The command sees them through
// this interface alone, so it builds and runs without MPI.
//
// Every process reads the ratings itself and computes the lists of its
// share of the rows (prepare/row_shares.h), each row's list whole; process
// 0 alone checks the outputs, takes the prefix's lock, prints and writes
// the files, taking the other shares' lists from their processes run by
// run in row order, so the files are those of a run of one process.
#pragma once

#include <exception>
#include <string>
#include <vector>

#include "platform/file_io.h"
#include "prepare/neighbours.h"
#include "prepare/row_shares.h"
#include "prepare/similarity.h"

// This process's share of one kind of rows and their lists.
struct TListShare {
  std::vector<TRowRun> runs;  // every process's runs, in row order
  TNeighbourLists lists;      // the lists of this process's runs' rows, in row order
};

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

  // This process's share of rows and their lists. Purely local: no process
  // waits for another.
  virtual TListShare ComputeShare(const TSimilarityRows& rows, const TNeighbourOptions& options,
                                  const TProgress& progress) = 0;

  // On process 0 (file not null): writes the framed neighbour list of
  // every row to file (WriteNeighbourList's bytes), receiving the other
  // processes' runs one at a time in row order. On the others: sends its
  // runs' lists to process 0 in that order.
  virtual void WriteLists(TAtomicFile* file, const TListShare& share, const std::vector<std::string>& names,
                          const std::string& title, int decimals, int threads) = 0;
};
