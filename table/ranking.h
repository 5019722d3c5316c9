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
#pragma once

#include <cmath>
#include <limits>
#include <span>
#include <utility>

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

 private:
  constexpr TRankingPart(int lastStartOfNeeded, int firstEndOfNeeded)
      : lastStart(lastStartOfNeeded), firstEnd(firstEndOfNeeded) {}

  int lastStart;  // the last position at which a range that matters may start
  int firstEnd;   // the first position at which a range that matters may end
};

namespace ranking_detail {

template <typename TItem, typename TValueOf>
void SortRange(TItem* items, int left, int right, const TValueOf& valueOf, TRankingPart part) {
  while (left < right && part.Needs(left, right)) {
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
      SortRange(items, left, j, valueOf, part);
      left = i;
    } else {
      SortRange(items, i, right, valueOf, part);
      right = j;
    }
  }
}

}  // namespace ranking_detail

// Arranges items by the ranking of their values, valueOf(item) giving an
// item's value (it must give the same value every time while Rank runs);
// part says which positions must come out right (the whole ranking unless
// told). Allocates nothing; recursion at most log2(items.size()) deep.
template <typename TItem, typename TValueOf>
void Rank(std::span<TItem> items, const TValueOf& valueOf, TRankingPart part = TRankingPart::Whole()) {
  if (items.size() < 2) return;
  ranking_detail::SortRange(items.data(), 0, static_cast<int>(items.size()) - 1, valueOf, part);
}
