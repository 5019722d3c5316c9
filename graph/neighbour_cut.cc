#include "graph/neighbour_cut.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <utility>

#include "table/ranking.h"

void PartitionAtCut(std::span<TRankedEntry> entries, int cut) {
  Rank(
      entries, [](const TRankedEntry& entry) { return entry.value; }, TRankingPart::Cut(cut));
}

bool FindCutByMargin(std::span<const double> values, int cut, std::vector<TRankedEntry>& kept) {
  // Three tolerances: more than the two that a partition can bridge, plus rounding.
  constexpr double kMargin = 3 * kRankingTolerance;
  constexpr double kLargestSafe = 1e6;
  const std::size_t count = values.size();
  if (cut <= 0 || static_cast<std::size_t>(cut) >= count) return false;
  // NaN fails this test too.
  bool safe = true;
  for (double value : values) safe &= std::fabs(value) <= kLargestSafe;
  if (!safe) return false;

  // The cut + 1 highest cells, highest first: a cell enters only when it
  // beats the lowest held, which after the first few hundred cells of a row
  // is rare.
  const std::size_t held = static_cast<std::size_t>(cut) + 1;
  kept.resize(held);
  std::size_t filled = 0;
  auto offer = [&](std::size_t j) {
    const double value = values[j];
    if (filled == held && !(value > kept[held - 1].value)) return;
    std::size_t at = filled < held ? filled++ : held - 1;
    while (at > 0 && kept[at - 1].value < value) {
      kept[at] = kept[at - 1];
      --at;
    }
    kept[at] = {value, static_cast<int>(j)};
  };
  std::size_t j = 0;
  for (; j < count && filled < held; ++j) offer(j);
  // Once the buffer is full, blocks of eight whose highest cell does not
  // beat the lowest held are passed over with one comparison.
  constexpr std::size_t kBlock = 8;
  for (; j + kBlock <= count; j += kBlock) {
    double highest = values[j];
    for (std::size_t k = 1; k < kBlock; ++k) highest = std::max(highest, values[j + k]);
    if (!(highest > kept[held - 1].value)) continue;
    for (std::size_t k = 0; k < kBlock; ++k) offer(j + k);
  }
  for (; j < count; ++j) offer(j);
  if (!(kept[held - 2].value - kept[held - 1].value > kMargin)) return false;
  kept.pop_back();
  return true;
}
