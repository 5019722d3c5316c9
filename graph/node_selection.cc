#include "graph/node_selection.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <vector>

#include "platform/parallel.h"
#include "table/TZelkPrimitiveTable.h"

namespace {

// Whether the source data matrix ties a node to one of the other kind's
// connected nodes. The connected names are looked up once here rather than
// once per node: lookups change nothing, so the answers and the errors are
// those of asking IsAvailableByName cell by cell.
class TTieFinder {
 public:
  TTieFinder(const TZelkPrimitiveTable& sourceTable, const TZelkNameList& otherConnected, bool forUsers)
      : source(sourceTable), partners(otherConnected), isUser(forUsers) {
    // A user's partners are items, the source's columns; an item's are
    // users, its rows.
    const TZelkNameList& partnerNames = isUser ? source.ColumnNames() : source.RowNames();
    partnerIndexes.reserve(static_cast<std::size_t>(otherConnected.Count()));
    for (int m = 0; m < otherConnected.Count(); ++m) partnerIndexes.push_back(partnerNames.IndexOf(otherConnected[m]));
  }

  // True at the first connected partner, in list order, whose cell with the
  // node named name holds a value. A name missing from the source raises
  // the table's index error, placed at that name.
  bool IsTied(std::string_view name) const {
    if (partnerIndexes.empty()) return false;
    const int own = (isUser ? source.RowNames() : source.ColumnNames()).IndexOf(name);
    for (std::size_t m = 0; m < partnerIndexes.size(); ++m) {
      const int partner = partnerIndexes[m];
      const int row = isUser ? own : partner;
      const int column = isUser ? partner : own;
      if (row < 0 || column < 0) {
        // The read by name raises the table's index error at the missing name.
        const std::string_view partnerName = partners[static_cast<int>(m)];
        return isUser ? source.IsAvailableByName(name, partnerName) : source.IsAvailableByName(partnerName, name);
      }
      if (source.FastIsAvailable(row, column)) return true;
    }
    return false;
  }

 private:
  const TZelkPrimitiveTable& source;  // the users-by-items matrix
  const TZelkNameList& partners;      // the other kind's connected names
  bool isUser;                        // the nodes asked about are users
  std::vector<int> partnerIndexes;    // each connected partner's index in source, -1 when absent
};

bool IsToBeRemoved(std::string_view name, const TZelkNameList& ownConnected, bool showIsolatedNodes,
                   const TTieFinder& ties) {
  if (ownConnected.IndexOf(name) >= 0) return false;
  if (!showIsolatedNodes) return true;
  return !ties.IsTied(name);
}

void CollectRemovals(const TZelkPrimitiveTable& table, const TZelkNameList& ownConnected, bool showIsolatedNodes,
                     const TTieFinder& ties, TZelkNameList& removals) {
  const TZelkNameList& names = table.RowNames();
  for (int row = 0; row < table.RowCount(); ++row) {
    if (IsToBeRemoved(names[row], ownConnected, showIsolatedNodes, ties)) removals.Append(names[row]);
  }
}

}  // namespace

void SelectNodes(TZelkPrimitiveTable& users, TZelkPrimitiveTable& items, const TZelkPrimitiveTable& source,
                 double threshold, bool showIsolatedNodes) {
  TZelkNameList connectedUsers;
  TZelkNameList connectedItems;
  CollectConnectedNames(users, connectedUsers, threshold);
  CollectConnectedNames(items, connectedItems, threshold);

  TZelkNameList usersToRemove;
  TZelkNameList itemsToRemove;
  CollectRemovals(users, connectedUsers, showIsolatedNodes, TTieFinder(source, connectedItems, true), usersToRemove);
  CollectRemovals(items, connectedItems, showIsolatedNodes, TTieFinder(source, connectedUsers, false), itemsToRemove);

  DeleteNamedNodes(users, usersToRemove);
  DeleteNamedNodes(items, itemsToRemove);
}

void CollectConnectedNames(const TZelkPrimitiveTable& table, TZelkNameList& names, double threshold) {
  const int rows = table.RowCount();
  const auto rowCount = static_cast<std::size_t>(rows);
  // Most rows find a value above the threshold among their first cells,
  // read one by one; a row that does not is read whole, which costs less
  // than cell after cell where the table keeps a row compactly.
  constexpr int kCellByCell = 64;
  const int columns = table.ColumnCount();
  // Each row's answer depends on that row alone, so blocks of rows are
  // answered on all cores. A row whose read fails stops the rows after it;
  // the names before it are appended, as reading row after row would.
  enum TAnswer : std::uint8_t { kNotConnected, kConnected, kFailed };
  std::vector<std::uint8_t> answers(rowCount, kNotConnected);
  constexpr int kRowsPerTask = 64;
  const std::size_t tasks = (rowCount + kRowsPerTask - 1) / kRowsPerTask;
  std::exception_ptr failure;
  try {
    ParallelFor(tasks, UsableProcessorCount(), [&](std::size_t task) {
      std::vector<double> values;
      std::vector<std::uint8_t> available;
      std::vector<int> above;
      const int first = static_cast<int>(task) * kRowsPerTask;
      for (int i = first; i < std::min(rows, first + kRowsPerTask); ++i) {
        // A square table's row that the table can answer from its few
        // listed cells (a pruned row) holds no gap, so nothing can fail.
        if (columns == rows && table.FindColumnsAbove(i, threshold, above)) {
          const bool connected = std::any_of(above.begin(), above.end(), [i](int column) { return column != i; });
          answers[static_cast<std::size_t>(i)] = connected ? kConnected : kNotConnected;
          continue;
        }
        answers[static_cast<std::size_t>(i)] = kFailed;
        // The row count bounds the columns as well: a column past the
        // table's last raises the index error.
        bool connected = false;
        int j = 0;
        for (; j < rows && j < kCellByCell && !connected; ++j) {
          connected = j != i && table.RequireValue(i, j) > threshold;
        }
        if (!connected && j < rows) {
          values.resize(static_cast<std::size_t>(columns));
          available.resize(static_cast<std::size_t>(columns));
          table.ReadRow(i, values.data(), available.data());
          for (; j < rows && !connected; ++j) {
            if (j == i) continue;
            // A missing cell, or one past the last column, raises the table's
            // own error, as reading it cell by cell does.
            if (j >= columns || !available[static_cast<std::size_t>(j)]) (void)table.RequireValue(i, j);
            connected = values[static_cast<std::size_t>(j)] > threshold;
          }
        }
        answers[static_cast<std::size_t>(i)] = connected ? kConnected : kNotConnected;
      }
    });
  } catch (...) {
    failure = std::current_exception();
  }
  for (int i = 0; i < rows; ++i) {
    const std::uint8_t answer = answers[static_cast<std::size_t>(i)];
    // Only the lowest failing row's error is rethrown; every row before it
    // was answered, its block having started first.
    if (answer == kFailed && failure) std::rethrow_exception(failure);
    if (answer == kConnected) names.Append(table.RowNames()[i]);
  }
  if (failure) std::rethrow_exception(failure);
}

bool IsNodeToBeRemoved(std::string_view name, const TZelkPrimitiveTable& source, const TZelkNameList& ownConnected,
                       const TZelkNameList& otherConnected, bool isUser, bool showIsolatedNodes) {
  return IsToBeRemoved(name, ownConnected, showIsolatedNodes, TTieFinder(source, otherConnected, isUser));
}

void DeleteNamedNodes(TZelkPrimitiveTable& table, const TZelkNameList& names) {
  for (int k = 0; k < names.Count(); ++k) {
    table.DeleteRowByName(names[k]);
    table.DeleteColumnByName(names[k]);
  }
}
