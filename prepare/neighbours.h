// Neighbour lists: each row's K strongest partners in a similarity matrix,
// computed from the sparse ratings without the square matrix, so the cost
// follows the co-ratings (Σ over columns of their entries squared) and the
// memory the lists, never the square of the rows.
//
// A row's list is exactly the top K of its square row without the diagonal:
// the partners ranked by the value written (WrittenValue, the number the
// cell's text reads as) descending, ties broken by the partner's row
// ascending, with partners that share no column with the row counted as the
// 0 their cells hold. With a minimum, partners whose written value is not
// above it are left out. Each partner keeps the double of its square cell,
// so it is written as the same text.
//
// How:
//   1. Every pair a < b that shares a column is summed once, from row a, over
//      the rows after a in tiles of rows whose accumulators stay in cache;
//      a cell whose written value is above the floor (0, or the minimum when
//      that is higher) is offered to the bounded heaps of both rows. A heap
//      is shared by the threads under a lock, and an offer below a full
//      heap's worst is turned away without it.
//   2. A row whose heap holds fewer than K after that reaches the cells of 0
//      and below (unless the minimum leaves those out), so it is computed
//      again whole: every partner's cell, the first K unrated partners as 0.
// A row whose cells are all 0 (RowCellsAllZero) is summed in neither step:
// its list is its first K partners, each at 0.
// Threads take rows largest work first, so one row of tens of thousands of
// ratings starts early instead of holding up the end. Each list is a top K
// under one strict order, so the lists are the same for every thread count
// and tile size.
//
//   TSimilarityRows rows(ratings.byUser, ratings.byItem, {TMeasure::kCentred});
//   TNeighbourLists lists = ComputeNeighbourLists(rows, {.neighbours = 50});
//   for (std::size_t k = lists.starts[0]; k < lists.starts[1]; ++k) lists.entries[k].row ...
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "prepare/similarity.h"

struct TNeighbourOptions {
  int neighbours = 50;                  // K, the most partners a row lists (1 or more)
  std::optional<double> minSimilarity;  // partners whose written value is not above it are left out
  int decimals = 6;                     // decimals of the written values
  int threads = 1;                      // threads computing
  int tileRows = 0;                     // rows of an accumulator tile; 0 for about 512 KB of sums
};

struct TNeighbourLists {
  std::vector<std::size_t> starts;                 // row r's partners are entries[starts[r] .. starts[r+1]-1]
  std::vector<TSimilarityRows::TPartner> entries;  // each row's partners in rank order
  std::uint64_t accumulations = 0;                 // co-rated entries visited, both steps
  int recomputedRows = 0;                          // rows computed again whole in step 2
};

// Called now and then from one computing thread with the step (1, or 2
// for the rows computed again whole) and the share of its work done, in
// [0, 1].
using TProgress = std::function<void(int step, double done)>;

// The lists of every row of rows. The first exception of any thread (such
// as std::bad_alloc) is raised here.
TNeighbourLists ComputeNeighbourLists(const TSimilarityRows& rows, const TNeighbourOptions& options,
                                      const TProgress& progress = {});
