#include "graph/neighbour_cut.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <utility>

namespace {

// CompareCellsDescending on values: 0 when they are within 1e-6 (the test
// is the negation of "greater than", so a NaN counts as equal, as the
// toolkit's NearlyEqual has it), -1 when first goes before second, 1 after.
int CompareDescending(double first, double second) {
  if (!(std::fabs(first - second) > 0.000001)) return 0;
  return first >= second ? -1 : 1;
}

// The ranking quicksort on positions left .. right, entering only the ranges
// that hold both position cut - 1 and position cut.
void SortAcrossCut(std::span<TRankedEntry> entries, int left, int right, int cut) {
  for (;;) {
    // A range that the cut does not divide keeps its entries on its side.
    if (right < cut || left >= cut) return;
    int i = left;
    int j = right;
    // The pivot is one cell whose value does not change while entries move.
    const double pivot = entries[static_cast<std::size_t>((left + right) / 2)].value;
    do {
      while (CompareDescending(entries[static_cast<std::size_t>(i)].value, pivot) < 0) ++i;
      while (CompareDescending(entries[static_cast<std::size_t>(j)].value, pivot) > 0) --j;
      if (i <= j) {
        std::swap(entries[static_cast<std::size_t>(i)], entries[static_cast<std::size_t>(j)]);
        ++i;
        --j;
      }
    } while (i <= j);
    if (left < j) SortAcrossCut(entries, left, j, cut);
    left = i;
    if (i >= right) return;
  }
}

}  // namespace

void PartitionAtCut(std::span<TRankedEntry> entries, int cut) {
  if (entries.empty()) return;
  SortAcrossCut(entries, 0, static_cast<int>(entries.size()) - 1, cut);
}

bool FindCutByMargin(std::span<const double> values, int cut, std::vector<TRankedEntry>& kept) {
  constexpr double kMargin = 0.000003;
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
