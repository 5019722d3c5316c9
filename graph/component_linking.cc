#include "graph/component_linking.h"

#include <cstdint>
#include <string>
#include <vector>

#include "graph/graphxml.h"
#include "graph/strong_cells.h"
#include "platform/exceptions.h"
#include "table/TZelkPrimitiveTable.h"

namespace {

// Where a node stands in the walk; a node is in at most one of the queue,
// the visited nodes and the excluded nodes.
enum class TNodeState : std::uint8_t { kUnreached, kQueued, kVisited, kExcluded };

}  // namespace

void RequireSquareForLinking(const TZelkPrimitiveTable& table) {
  if (table.RowCount() == table.ColumnCount()) return;
  throw Exception("Cannot link the components of a table with " + std::to_string(table.RowCount()) + " rows and " +
                  std::to_string(table.ColumnCount()) + " columns; the table must be square.");
}

bool IsIsolatedNode(const TZelkPrimitiveTable& table, double threshold, int node) {
  const int columns = table.ColumnCount();
  for (int x = 0; x < columns; ++x) {
    if (x != node && table.RequireValue(node, x) > threshold) return false;
  }
  return true;
}

void LinkComponents(TTextList& lines, const TZelkPrimitiveTable& table, double threshold, std::string_view prefix,
                    bool showIsolatedNodes) {
  RequireSquareForLinking(table);
  LinkComponents(lines, table, TStrongCells(table, threshold), threshold, prefix, showIsolatedNodes);
}

void LinkComponents(TTextList& lines, const TZelkPrimitiveTable& table, const TStrongCells& strong, double threshold,
                    std::string_view prefix, bool showIsolatedNodes) {
  RequireSquareForLinking(table);
  const int size = table.RowCount();
  std::vector<TNodeState> state(static_cast<std::size_t>(size), TNodeState::kUnreached);
  // Every node enters the queue at most once, so the queue is a list read
  // from a moving front.
  std::vector<int> queue;
  queue.reserve(static_cast<std::size_t>(size));
  std::size_t front = 0;
  int settled = 0;  // visited and excluded nodes
  int lastVisited = -1;
  auto enqueue = [&](int node) {
    queue.push_back(node);
    state[static_cast<std::size_t>(node)] = TNodeState::kQueued;
  };

  if (showIsolatedNodes) {
    for (int i = 0; i < size; ++i) {
      // An indexed row holds a value everywhere, so its list decides.
      const bool isolated = strong.IsIndexed(i) ? strong.Columns(i).empty() : IsIsolatedNode(table, threshold, i);
      if (isolated) {
        state[static_cast<std::size_t>(i)] = TNodeState::kExcluded;
        ++settled;
      } else if (queue.empty()) {
        enqueue(i);
      }
    }
  } else if (size > 0) {
    enqueue(0);
  }

  // Rows that are not indexed are read whole, into this.
  std::vector<double> values;
  while (settled < size) {
    while (front < queue.size()) {
      const int current = queue[front++];
      if (strong.IsIndexed(current)) {
        // Its list holds every partner above the threshold, in column order,
        // and no cell of the row can be missing.
        for (int x : strong.Columns(current)) {
          if (state[static_cast<std::size_t>(x)] == TNodeState::kUnreached) enqueue(x);
        }
        state[static_cast<std::size_t>(current)] = TNodeState::kVisited;
        ++settled;
        lastVisited = current;
        continue;
      }
      values.resize(static_cast<std::size_t>(size));
      table.ReadRow(current, values.data(), nullptr);
      for (int x = 0; x < size; ++x) {
        const TNodeState seen = state[static_cast<std::size_t>(x)];
        if (x == current || seen == TNodeState::kExcluded) continue;
        // Visited and queued partners are read too, so a missing value
        // anywhere in a visited row fails.
        table.RequireAvailable(current, x);
        if (values[static_cast<std::size_t>(x)] > threshold && seen == TNodeState::kUnreached) enqueue(x);
      }
      state[static_cast<std::size_t>(current)] = TNodeState::kVisited;
      ++settled;
      lastVisited = current;
    }
    if (settled == size) break;
    // The walk ran dry: go on at the first unvisited, unexcluded position
    // after the last node visited, cyclically.
    int next = lastVisited;
    do {
      next = (next + 1) % size;
    } while (state[static_cast<std::size_t>(next)] != TNodeState::kUnreached);
    AppendInvisibleEdge(lines, prefix, lastVisited, next);
    enqueue(next);
  }
}
