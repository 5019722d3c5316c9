#include "prepare/row_shares.h"

#include <algorithm>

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

TNeighbourLists ComputeListsOfOwner(const TSimilarityRows& rows, const TNeighbourOptions& options,
                                    const std::vector<TRowRun>& runs, int owner, const TProgress& progress) {
  std::vector<std::uint32_t> selected;
  for (const TRowRun& run : runs) {
    if (run.owner != owner) continue;
    for (int r = run.first; r < run.last; ++r) selected.push_back(static_cast<std::uint32_t>(r));
  }
  return ComputeNeighbourListsOfRows(rows, options, selected, progress);
}
