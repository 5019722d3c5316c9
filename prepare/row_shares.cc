/*
 * Splits a neighbour-list computation among processes and puts the results back together.
 * PlanRowShares deals runs of rows by the work PairRowWork estimates, and ComputeShareCandidates
 * gathers the cells found from one process's rows. The caller must then replace the share's counts
 * with the sums over all processes before CompleteShare, which picks the rows to compute whole.
 * After that, AppendContribution extracts a process's cells for a range of rows, and
 * MergeContributions joins those of all processes into final lists.
 */
#include "prepare/row_shares.h"

#include <algorithm>

// Greedy in row order: work {5,1,1,1} for 2 processes at 1 run each has target 8/2 = 4, so row 0
// alone is a run for process 0 (load 5) and rows 1 to 3 (work 3) go to process 1.
std::vector<TRowRun> PlanRowShares(const std::vector<std::uint64_t>& work, int processes, int runsPerProcess) {
  processes = std::max(processes, 1);
  const auto n = static_cast<int>(work.size());
  std::uint64_t total = 0;
  for (std::uint64_t w : work) total += w;
  const std::uint64_t pieces =
      static_cast<std::uint64_t>(processes) * static_cast<std::uint64_t>(std::max(runsPerProcess, 1));
  const std::uint64_t target = std::max<std::uint64_t>(1, total / pieces);
  std::vector<TRowRun> runs;
  std::vector<std::uint64_t> load(static_cast<std::size_t>(processes), 0);
  for (int first = 0; first < n;) {
    int last = first;
    std::uint64_t runWork = 0;
    // The first row is taken whatever its work; otherwise a row above the target would leave last
    // at first and the outer loop would not advance.
    while (last < n && (last == first || runWork + work[static_cast<std::size_t>(last)] <= target)) {
      runWork += work[static_cast<std::size_t>(last++)];
    }
    const auto least = static_cast<int>(std::min_element(load.begin(), load.end()) - load.begin());
    load[static_cast<std::size_t>(least)] += runWork;
    runs.push_back({first, last, least});
    first = last;
  }
  return runs;
}

std::vector<std::uint64_t> PairRowWork(const TSimilarityRows& rows) {
  std::vector<std::uint64_t> work(static_cast<std::size_t>(rows.RowCount()), 0);
  const TSparseRows& byColumn = rows.ColumnEntries();
  for (int c = 0; c < byColumn.RowCount(); ++c) {
    std::span<const std::uint32_t> raters = byColumn.Columns(c);
    // A column rated by rows 2, 5 and 7 adds 3, 2 and 1 to their work: each row pairs with itself
    // and those after it.
    for (std::size_t j = 0; j < raters.size(); ++j) work[raters[j]] += raters.size() - j;
  }
  return work;
}

TListShare ComputeShareCandidates(const TSimilarityRows& rows, const TNeighbourOptions& options, int processes,
                                  int process, const TProgress& progress) {
  TListShare share;
  share.process = process;
  share.neighbours = options.neighbours;
  share.runs = PlanRowShares(PairRowWork(rows), processes);
  std::vector<std::uint32_t> own;
  for (const TRowRun& run : share.runs) {
    if (run.owner != process) continue;
    for (int r = run.first; r < run.last; ++r) own.push_back(static_cast<std::uint32_t>(r));
  }
  share.candidates = ComputeNeighbourCandidates(rows, options, own, progress);
  const auto n = static_cast<std::size_t>(rows.RowCount());
  share.counts.resize(n);
  // The candidates have a start for every row, not just for the rows in own, since a cell may
  // belong to a row that another process owns.
  for (std::size_t r = 0; r < n; ++r) {
    share.counts[r] = static_cast<std::uint32_t>(share.candidates.starts[r + 1] - share.candidates.starts[r]);
  }
  share.whole.assign(n, 0);
  return share;
}

void CompleteShare(TListShare& share, const TSimilarityRows& rows, const TNeighbourOptions& options) {
  const int n = rows.RowCount();
  // A row has at most n-1 partners, so with K = 10 and 4 rows a row holding 3 candidates is not
  // short.
  const auto most = static_cast<std::uint32_t>(
      std::min<long long>(std::max(options.neighbours, 0), n > 0 ? static_cast<long long>(n) - 1 : 0));
  const bool below = ListsReachBelowFloor(options);
  share.wholeRows.clear();
  for (const TRowRun& run : share.runs) {
    for (int r = run.first; r < run.last; ++r) {
      const auto at = static_cast<std::size_t>(r);
      // Marked for every row, not only this process's, so that processes with the same summed
      // counts agree on which candidates to withhold.
      share.whole[at] = below && share.counts[at] < most ? 1 : 0;
      if (share.whole[at] && run.owner == share.process) share.wholeRows.push_back(static_cast<std::uint32_t>(r));
    }
  }
  share.wholeLists = ComputeNeighbourListsOfRows(rows, options, share.wholeRows);
}

void AppendContribution(const TListShare& share, int first, int last, std::vector<std::size_t>& starts,
                        std::vector<TSimilarityRows::TPartner>& entries) {
  const auto wholeAt =
      std::lower_bound(share.wholeRows.begin(), share.wholeRows.end(), static_cast<std::uint32_t>(first));
  // Index into wholeRows of the first own whole row at or after first; it relies on wholeRows
  // being ascending and moves on only when a row matches.
  auto k = static_cast<std::size_t>(wholeAt - share.wholeRows.begin());
  for (int r = first; r < last; ++r) {
    const auto at = static_cast<std::size_t>(r);
    if (!share.whole[at]) {
      entries.insert(entries.end(),
                     share.candidates.entries.begin() + static_cast<std::ptrdiff_t>(share.candidates.starts[at]),
                     share.candidates.entries.begin() + static_cast<std::ptrdiff_t>(share.candidates.starts[at + 1]));
    } else if (k < share.wholeRows.size() && share.wholeRows[k] == static_cast<std::uint32_t>(r)) {
      entries.insert(entries.end(),
                     share.wholeLists.entries.begin() + static_cast<std::ptrdiff_t>(share.wholeLists.starts[k]),
                     share.wholeLists.entries.begin() + static_cast<std::ptrdiff_t>(share.wholeLists.starts[k + 1]));
      ++k;
    }
    // Pushed even when nothing was added, so that row positions agree across processes: rows
    // giving 2, 0 and 3 cells turn starts {0} into {0,2,2,5}.
    starts.push_back(entries.size());
  }
}

TNeighbourLists MergeContributions(
    const std::vector<std::pair<std::vector<std::size_t>, std::vector<TSimilarityRows::TPartner>>>& parts,
    int rowsOfRun, const TNeighbourOptions& options, int rowCount) {
  TNeighbourLists lists;
  lists.starts.push_back(0);
  std::vector<TSimilarityRows::TPartner> cells;
  for (int k = 0; k < rowsOfRun; ++k) {
    const auto at = static_cast<std::size_t>(k);
    cells.clear();
    // A row computed whole gets cells from its owner alone; any other row's candidates may be
    // spread over several parts, so the cut has to wait until all are joined.
    for (const auto& [starts, entries] : parts) {
      cells.insert(cells.end(), entries.begin() + static_cast<std::ptrdiff_t>(starts[at]),
                   entries.begin() + static_cast<std::ptrdiff_t>(starts[at + 1]));
    }
    CutToList(cells, options, rowCount);
    lists.entries.insert(lists.entries.end(), cells.begin(), cells.end());
    lists.starts.push_back(lists.entries.size());
  }
  return lists;
}
