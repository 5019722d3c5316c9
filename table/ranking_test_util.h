// Test helpers of the ranking (table/ranking.h): its steps run as the header
// gives them, rows crafted against those steps, and a thread with a small
// stack to run a ranking on.
#pragma once

#include <pthread.h>

#include <algorithm>
#include <cstddef>
#include <functional>
#include <limits>
#include <stdexcept>
#include <vector>

#include "table/ranking.h"

namespace ranking_test_detail {

// An item being ranked: its value and its position before the sort.
struct TItem {
  double value;
  int column;
};

// The header's steps, the left part sorted before the right, with the same
// skipping of ranges that part does not need. The recursion into the left
// part is kept as a list of the right parts waiting, so a deep one fits any
// stack. pivotOf reads the pivot's value, valueOf every other value; deepest
// is set to how deep the recursion of the header's steps goes.
template <typename TPivotOf, typename TValueOf>
void ReferenceSort(std::vector<TItem>& items, TRankingPart part, const TPivotOf& pivotOf, const TValueOf& valueOf,
                   int& deepest) {
  struct TRange {
    int left;
    int right;
  };
  std::vector<TRange> waiting;
  int left = 0;
  int right = static_cast<int>(items.size()) - 1;
  deepest = 1;
  for (;;) {
    if (left < right && part.Needs(left, right)) {
      int i = left;
      int j = right;
      const double pivot = pivotOf(items[static_cast<std::size_t>((left + right) / 2)]);
      do {
        while (CompareRanked(valueOf(items[static_cast<std::size_t>(i)]), pivot) < 0) ++i;
        while (CompareRanked(valueOf(items[static_cast<std::size_t>(j)]), pivot) > 0) --j;
        if (i <= j) {
          std::swap(items[static_cast<std::size_t>(i)], items[static_cast<std::size_t>(j)]);
          ++i;
          --j;
        }
      } while (i <= j);
      if (left < j) {
        // "sort L..J", then go on with I..R.
        waiting.push_back({i, right});
        deepest = std::max(deepest, static_cast<int>(waiting.size()) + 1);
        right = j;
      } else {
        left = i;
      }
      continue;
    }
    if (waiting.empty()) return;
    left = waiting.back().left;
    right = waiting.back().right;
    waiting.pop_back();
  }
}

inline std::vector<TItem> ItemsOf(const std::vector<double>& values) {
  std::vector<TItem> items;
  for (std::size_t j = 0; j < values.size(); ++j) items.push_back({values[j], static_cast<int>(j)});
  return items;
}

}  // namespace ranking_test_detail

// The positions of values in the order that the header's steps leave them,
// for part of the ranking (positions outside part in the order those steps
// leave them too).
inline std::vector<int> ReferenceRanking(const std::vector<double>& values, TRankingPart part) {
  using ranking_test_detail::TItem;
  std::vector<TItem> items = ranking_test_detail::ItemsOf(values);
  auto valueOf = [](const TItem& item) { return item.value; };
  int deepest = 0;
  ranking_test_detail::ReferenceSort(items, part, valueOf, valueOf, deepest);
  std::vector<int> columns;
  for (const TItem& item : items) columns.push_back(item.column);
  return columns;
}

// A row of length values on which nearly every partition of the header's
// steps, ranking part, splits off one or two entries, so that their
// recursion into the left part goes about length / 2 deep; deepest is set to
// the depth reached. Built by running those steps with values fixed only when
// needed (an adversary): an entry gets its value when it is first taken as
// pivot, each higher than the last by more than the tolerance, and an entry
// still open ranks above every pivot; the entries never fixed end above all.
inline std::vector<double> CraftedRankingRow(int length, TRankingPart part, int& deepest) {
  using ranking_test_detail::TItem;
  std::vector<double> values(static_cast<std::size_t>(length), 0.0);
  std::vector<bool> open(static_cast<std::size_t>(length), true);
  double highest = 0.5;
  const double step = 2 * kRankingTolerance;
  auto pivotOf = [&](const TItem& item) {
    const auto column = static_cast<std::size_t>(item.column);
    if (open[column]) {
      highest += step;
      values[column] = highest;
      open[column] = false;
    }
    return values[column];
  };
  auto valueOf = [&](const TItem& item) {
    const auto column = static_cast<std::size_t>(item.column);
    return open[column] ? std::numeric_limits<double>::infinity() : values[column];
  };
  std::vector<TItem> items = ranking_test_detail::ItemsOf(values);
  ranking_test_detail::ReferenceSort(items, part, pivotOf, valueOf, deepest);
  for (std::size_t j = 0; j < values.size(); ++j) {
    if (open[j]) values[j] = highest + step;
  }
  return values;
}

// Runs work to its end on a thread of its own whose stack holds stackBytes.
inline void RunWithStack(std::size_t stackBytes, const std::function<void()>& work) {
  pthread_attr_t attributes;
  if (pthread_attr_init(&attributes) != 0 || pthread_attr_setstacksize(&attributes, stackBytes) != 0) {
    throw std::runtime_error("cannot set a thread's stack size");
  }
  pthread_t thread;
  auto run = [](void* argument) -> void* {
    (*static_cast<const std::function<void()>*>(argument))();
    return nullptr;
  };
  const int created = pthread_create(&thread, &attributes, run, const_cast<std::function<void()>*>(&work));
  pthread_attr_destroy(&attributes);
  if (created != 0) throw std::runtime_error("cannot start a thread");
  pthread_join(thread, nullptr);
}
