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

namespace {

// Three tolerances: more than the two that a partition can bridge, plus rounding.
constexpr double kMargin = 3 * kRankingTolerance;
constexpr double kLargestSafe = 1e6;

}  // namespace

int FindHighestCells(std::span<const double> values, int firstColumn, int count, TRankedEntry* highest) {
  const std::size_t size = values.size();
  if (count <= 0) return 0;
  // The count highest cells, highest first: a cell enters only when it
  // beats the lowest held, which after the first few hundred cells of a row
  // is rare.
  const std::size_t held = std::min(static_cast<std::size_t>(count), size);
  if (held == 0) return 0;
  std::size_t filled = 0;
  auto offer = [&](std::size_t j) {
    const double value = values[j];
    if (filled == held && !(value > highest[held - 1].value)) return;
    std::size_t at = filled < held ? filled++ : held - 1;
    while (at > 0 && highest[at - 1].value < value) {
      highest[at] = highest[at - 1];
      --at;
    }
    highest[at] = {value, firstColumn + static_cast<int>(j)};
  };
  std::size_t j = 0;
  for (; j < size && filled < held; ++j) offer(j);
  // Once the buffer is full, blocks of eight whose highest cell does not
  // beat the lowest held are passed over with one comparison.
  constexpr std::size_t kBlock = 8;
  for (; j + kBlock <= size; j += kBlock) {
    double top = values[j];
    for (std::size_t k = 1; k < kBlock; ++k) top = std::max(top, values[j + k]);
    if (!(top > highest[held - 1].value)) continue;
    for (std::size_t k = 0; k < kBlock; ++k) offer(j + k);
  }
  for (; j < size; ++j) offer(j);
  return static_cast<int>(held);
}

bool IsSafeForMargin(std::span<const double> values) {
  // NaN fails this test too.
  bool safe = true;
  for (double value : values) safe &= std::fabs(value) <= kLargestSafe;
  return safe;
}

bool HasMarginAtCut(double cutThHighest, double nextHighest) {
  return cutThHighest - nextHighest > kMargin;
}
