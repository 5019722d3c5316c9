// The ranking: the one order in which the table's ranked lists
// (TZelkPrimitiveTable::GetRankedRowCells and its kin) and every caller that
// needs a part of such a list arrange values, highest first.
//
//   std::vector<TEntry> entries = ...;                 // any item type
//   auto valueOf = [](const TEntry& e) { return e.value; };
//   Rank(std::span(entries), valueOf);                 // the whole ranking
//   Rank(std::span(entries), valueOf, TRankingPart::Head(11));  // its first 11
//   Rank(std::span(entries), valueOf, TRankingPart::Cut(11));   // which 11 lead
//
// Two values count as equal when they lie within kRankingTolerance of each
// other (CompareRanked). Near-equality is not transitive and the sort is not
// stable, so the order among ties and near-ties is exactly the one that these
// steps leave, a quicksort of positions L..R whose pivot is the value at
// position (L+R)/2 when the partition starts:
//   repeat
//     I = L; J = R; P = value at (L + R) / 2
//     repeat
//       while Compare(item[I], P) < 0: I++
//       while Compare(item[J], P) > 0: J--
//       if I <= J: swap(item[I], item[J]); I++; J--
//     until I > J
//     if L < J: sort L..J
//     L = I
//   until I >= R
// So 0.3, 0.3, 0.3 at positions 0, 1, 2 ranks as positions 2, 1, 0.
//
// A partition never moves an item out of its range, and the two parts it
// leaves never exchange items again, so the parts may be sorted in either
// order with the same outcome. Rank sorts the smaller part by recursion and
// the larger in its own loop: the recursion is at most log2 of the length
// deep, whatever the values (a crafted row cannot exhaust the stack), and the
// order is the one above. For the same reason a part that lies wholly outside
// the positions a caller needs can be left unsorted without changing those
// positions (TRankingPart).
//
// Where a part holds no two values within kRankingTolerance of each other
// (and no NaN), the comparison is a strict total order on it, and every
// correct sort leaves the part in the same order, the one of the steps
// above; only where near-equal values meet does the order depend on the
// steps themselves. More precisely, values more than the tolerance apart
// never change order across a partition, so items trade places only within
// runs of near-equal values, and only the runs that cross a position the
// caller needs matter (for a cut, only the run across the cut). The steps
// split a crafted row so unevenly that they take time quadratic in its
// length, so Rank watches them as an introsort does: when a chain of
// partitions grows longer than twice the bit width of the range's length,
// the range still to be sorted is checked (its values copied and sorted),
// and if no run of near-equal values crosses a position that matters it is
// sorted by std::sort instead, in O(n log n). A range that fails the check
// goes on by the steps, and is checked again only once it has halved, so
// the checks cost O(n log n) in all. Rows on which the steps go well are
// never checked.
#pragma once

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <span>
#include <utility>
#include <vector>

// Values whose difference is at most this count as equal in the ranking.
inline constexpr double kRankingTolerance = 0.000001;

// The ranking's comparison of two values: 0 when they count as equal (their
// difference is not greater than kRankingTolerance, so a NaN on either side
// counts as equal to anything), otherwise -1 when first goes before second
// (first >= second) and 1 when it goes after.
inline int CompareRanked(double first, double second) {
  if (!(std::fabs(first - second) > kRankingTolerance)) return 0;
  return first >= second ? -1 : 1;
}

// The positions of the ranking that a caller needs; Rank skips every range
// that cannot change them.
class TRankingPart {
 public:
  // Every position, in order.
  static constexpr TRankingPart Whole() { return TRankingPart(std::numeric_limits<int>::max(), 0); }

  // Positions 0 .. count-1 hold exactly what the whole ranking puts there,
  // in its order; the other positions hold the other items in no defined
  // order. A count of 0 or less moves nothing.
  static constexpr TRankingPart Head(int count) { return TRankingPart(count > 0 ? count - 1 : -1, 0); }

  // Positions 0 .. cut-1 hold the items that the whole ranking puts there,
  // in no defined order, and the other positions the rest. A cut of 0, or
  // one at or past the end, moves nothing.
  static constexpr TRankingPart Cut(int cut) { return TRankingPart(cut > 0 ? cut - 1 : -1, cut); }

  // True when sorting positions left .. right can change a needed position:
  // the range starts at or before lastStart and ends at or after firstEnd.
  constexpr bool Needs(int left, int right) const { return left <= lastStart && right >= firstEnd; }

  // True when the ranking must put the items on either side of the boundary
  // between positions position - 1 and position in their right places: for
  // the whole ranking and a head, every boundary up to the one after the
  // last needed position; for a cut, only the cut itself.
  constexpr bool NeedsBoundary(int position) const {
    const long long afterLast = static_cast<long long>(lastStart) + 1;
    return firstEnd == 0 ? position <= afterLast : position == afterLast;
  }

 private:
  constexpr TRankingPart(int lastStartOfNeeded, int firstEndOfNeeded)
      : lastStart(lastStartOfNeeded), firstEnd(firstEndOfNeeded) {}

  int lastStart;  // the last position at which a range that matters may start
  int firstEnd;   // the first position at which a range that matters may end
};

namespace ranking_detail {

// Partitions in a row the steps may make, for a range of length items,
// before the range is checked for near-equal values.
inline int PartitionBudget(int length) {
  return 2 * static_cast<int>(std::bit_width(static_cast<unsigned>(length)));
}

// Whether every correct sort of items[left..right] (highest first) puts
// what part needs of the range where the header's steps put it: no value
// is a NaN, and across every boundary that part needs inside the range the
// values on either side lie more than kRankingTolerance apart. (The steps
// keep values more than the tolerance apart in their order across
// partitions, so items can trade places only within runs of near-equal
// values; a boundary no such run crosses is the same for every sort.)
template <typename TItem, typename TValueOf>
bool SortingAnyWayGivesTheSteps(const TItem* items, int left, int right, const TValueOf& valueOf, TRankingPart part) {
  std::vector<double> values;
  values.reserve(static_cast<std::size_t>(right - left + 1));
  for (int k = left; k <= right; ++k) {
    const double value = valueOf(items[k]);
    if (std::isnan(value)) return false;
    values.push_back(value);
  }
  std::sort(values.begin(), values.end(), [](double first, double second) { return first > second; });
  for (std::size_t k = 1; k < values.size(); ++k) {
    if (part.NeedsBoundary(left + static_cast<int>(k)) && !(values[k - 1] - values[k] > kRankingTolerance)) {
      return false;
    }
  }
  return true;
}

// The steps of the header on items[left..right]. budget is how many more
// partitions the chain that reaches this range may make before the range is
// checked; ranges longer than checkBelow are not checked.
template <typename TItem, typename TValueOf>
void SortRange(TItem* items, int left, int right, const TValueOf& valueOf, TRankingPart part, int budget,
               int checkBelow) {
  while (left < right && part.Needs(left, right)) {
    const int length = right - left + 1;
    if (budget <= 0 && length <= checkBelow) {
      if (SortingAnyWayGivesTheSteps(items, left, right, valueOf, part)) {
        std::sort(items + left, items + right + 1,
                  [&valueOf](const TItem& first, const TItem& second) { return valueOf(first) > valueOf(second); });
        return;
      }
      budget = PartitionBudget(length);
      checkBelow = length / 2;
    }
    --budget;
    int i = left;
    int j = right;
    // The pivot's value does not change while items move, so reading it once
    // is the same as comparing with the pivot item itself.
    const double pivot = valueOf(items[(left + right) / 2]);
    do {
      while (CompareRanked(valueOf(items[i]), pivot) < 0) ++i;
      while (CompareRanked(valueOf(items[j]), pivot) > 0) --j;
      if (i <= j) {
        if (i != j) std::swap(items[i], items[j]);
        ++i;
        --j;
      }
    } while (i <= j);
    if (j - left < right - i) {
      SortRange(items, left, j, valueOf, part, budget, checkBelow);
      left = i;
    } else {
      SortRange(items, i, right, valueOf, part, budget, checkBelow);
      right = j;
    }
  }
}

// Rank with the first check after budget partitions (tests use it to take
// the checked path on rows the steps sort well).
template <typename TItem, typename TValueOf>
void RankWithBudget(std::span<TItem> items, const TValueOf& valueOf, TRankingPart part, int budget) {
  if (items.size() < 2) return;
  const int length = static_cast<int>(items.size());
  SortRange(items.data(), 0, length - 1, valueOf, part, budget, length);
}

}  // namespace ranking_detail

// Arranges items by the ranking of their values, valueOf(item) giving an
// item's value (it must give the same value every time while Rank runs);
// part says which positions must come out right (the whole ranking unless
// told). Recursion at most log2(items.size()) deep; O(n log n) comparisons
// unless near-equal values meet where the steps split unevenly. Allocates
// only to check a range the steps split unevenly (its values, once).
template <typename TItem, typename TValueOf>
void Rank(std::span<TItem> items, const TValueOf& valueOf, TRankingPart part = TRankingPart::Whole()) {
  ranking_detail::RankWithBudget(items, valueOf, part, ranking_detail::PartitionBudget(static_cast<int>(items.size())));
}
