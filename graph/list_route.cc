#include "graph/list_route.h"

#include <algorithm>
#include <cstdint>
#include <exception>
#include <limits>
#include <span>
#include <utility>

#include "graph/graph_elements.h"
#include "graph/graphxml.h"
#include "graph/node_selection.h"
#include "graph/similarity_loader.h"
#include "table/TZelkPrimitiveTable.h"
#include "table/list_table.h"

namespace {

// The value of a cut cell, and of every unlisted off-diagonal cell.
constexpr double kPrunedValue = -1.0;

// A neighbour list file has two framing lines at each end.
constexpr int kFramingLines = 2;

// Per listed cell while pruning: its row kept it, and its partner's row kept
// the mirrored cell.
constexpr std::uint8_t kKeptByRow = 1;
constexpr std::uint8_t kKeptByPartner = 2;

// One cell of a row being ranked.
struct TRankedCell {
  double value;        // its value when the row is ranked
  int column;          // its column
  std::size_t offset;  // its place among the table's cells
};

// The graph of a neighbour list's nodes after node selection: node k is
// row rowOfNode[k]; nodeOfRow gives a row's node, -1 for a removed row.
class TListGraph {
 public:
  TListGraph(const TListTable& table, const std::vector<int>& nodeOfRow, const std::vector<int>& rowOfNode,
             double threshold)
      : list(table), nodes(nodeOfRow), rows(rowOfNode), limit(threshold), unlistedPasses(kPrunedValue > threshold) {}

  int Count() const { return static_cast<int>(rows.size()); }

  // Calls visit(partner, value) for every node partner > node (or every
  // partner other than node, with all set) whose value with node is above
  // the threshold, in ascending order.
  template <typename TVisit>
  void ForEachStrong(int node, bool all, TVisit visit) const {
    const int row = rows[static_cast<std::size_t>(node)];
    const std::span<const std::int32_t> columns = list.Columns(row);
    const std::span<const double> values = list.Values(row);
    const int first = all ? 0 : node + 1;
    if (!unlistedPasses) {
      for (std::size_t k = 0; k < columns.size(); ++k) {
        const int partner = nodes[static_cast<std::size_t>(columns[k])];
        if (partner < first || partner == node) continue;
        if (values[k] > limit) visit(partner, values[k]);
      }
      return;
    }
    // Every unlisted cell passes: walk all nodes, the listed cells beside.
    std::size_t k = 0;
    const int count = Count();
    for (int partner = first; partner < count; ++partner) {
      if (partner == node) continue;
      const int partnerRow = rows[static_cast<std::size_t>(partner)];
      while (k < columns.size() && columns[k] < partnerRow) ++k;
      const double value = k < columns.size() && columns[k] == partnerRow ? values[k] : kPrunedValue;
      if (value > limit) visit(partner, value);
    }
  }

  // True when no other node's value with node is above the threshold.
  bool IsIsolated(int node) const {
    bool isolated = true;
    if (!unlistedPasses) {
      ForEachStrong(node, true, [&](int, double) { isolated = false; });
      return isolated;
    }
    // Some other node unlisted, or a listed one above the threshold.
    int listedOthers = 0;
    const int row = rows[static_cast<std::size_t>(node)];
    const std::span<const std::int32_t> columns = list.Columns(row);
    const std::span<const double> values = list.Values(row);
    for (std::size_t k = 0; k < columns.size(); ++k) {
      const int partner = nodes[static_cast<std::size_t>(columns[k])];
      if (partner < 0 || partner == node) continue;
      ++listedOthers;
      if (values[k] > limit) return false;
    }
    return listedOthers == Count() - 1;
  }

 private:
  const TListTable& list;
  const std::vector<int>& nodes;
  const std::vector<int>& rows;
  double limit;         // the threshold
  bool unlistedPasses;  // -1.0 is above the threshold
};

// Where a node stands in the walk, as in component_linking.cc.
enum class TNodeState : std::uint8_t { kUnreached, kQueued, kVisited, kExcluded };

// The linking of graph/component_linking.h over a neighbour list's graph.
void LinkListComponents(TTextList& lines, const TListGraph& graph, std::string_view prefix, bool showIsolatedNodes) {
  const int size = graph.Count();
  std::vector<TNodeState> state(static_cast<std::size_t>(size), TNodeState::kUnreached);
  std::vector<int> queue;
  queue.reserve(static_cast<std::size_t>(size));
  std::size_t front = 0;
  int settled = 0;
  int lastVisited = -1;
  // The first unreached node at or after a position, through links that
  // skip the nodes that left the unreached state (which never return).
  std::vector<int> skip(static_cast<std::size_t>(size) + 1);
  for (int k = 0; k <= size; ++k) skip[static_cast<std::size_t>(k)] = k;
  auto firstUnreachedFrom = [&](int position) {
    int found = position;
    while (skip[static_cast<std::size_t>(found)] != found) found = skip[static_cast<std::size_t>(found)];
    while (skip[static_cast<std::size_t>(position)] != found) {
      const int next = skip[static_cast<std::size_t>(position)];
      skip[static_cast<std::size_t>(position)] = found;
      position = next;
    }
    return found;
  };
  auto leaveUnreached = [&](int node, TNodeState next) {
    state[static_cast<std::size_t>(node)] = next;
    skip[static_cast<std::size_t>(node)] = node + 1;
  };
  auto enqueue = [&](int node) {
    queue.push_back(node);
    leaveUnreached(node, TNodeState::kQueued);
  };

  if (showIsolatedNodes) {
    for (int i = 0; i < size; ++i) {
      if (graph.IsIsolated(i)) {
        leaveUnreached(i, TNodeState::kExcluded);
        ++settled;
      } else if (queue.empty()) {
        enqueue(i);
      }
    }
  } else if (size > 0) {
    enqueue(0);
  }

  while (settled < size) {
    while (front < queue.size()) {
      const int current = queue[front++];
      graph.ForEachStrong(current, true, [&](int partner, double) {
        if (state[static_cast<std::size_t>(partner)] == TNodeState::kUnreached) enqueue(partner);
      });
      state[static_cast<std::size_t>(current)] = TNodeState::kVisited;
      ++settled;
      lastVisited = current;
    }
    if (settled == size) break;
    // The first unreached position after the last node visited, cyclically.
    int next = firstUnreachedFrom(lastVisited + 1);
    if (next == size) next = firstUnreachedFrom(0);
    AppendInvisibleEdge(lines, prefix, lastVisited, next);
    enqueue(next);
  }
}

std::unique_ptr<TListTable> ReadListFile(const std::string& path, bool neighbours) {
  std::unique_ptr<TListTable> table;
  TTextList lines;
  lines.MapFromFile(path);
  // Bytes of a file cut short while mapped read as zeros: whatever the list
  // or its error came to, the cut is what is reported.
  lines.ReadCheckingFile([&] {
    // The text is read once; its pages go back once its names are copied.
    lines.AllowReleaseWhileRead();
    table = neighbours ? TListTable::ReadNeighbours(lines, path) : TListTable::ReadRatings(lines, path);
  });
  return table;
}

}  // namespace

void PruneNeighbourList(TListTable& table, int neighbourSize) {
  const int size = table.RowCount();
  if (!(neighbourSize > 0 && neighbourSize < size)) return;
  const int cut = neighbourSize + 1;
  const std::span<double> values = table.MutableValues();
  std::vector<std::uint8_t> kept(values.size(), 0);
  std::vector<TRankedCell> ranked;
  // The ranking's order: higher values first, and among equal values the
  // lower column.
  auto before = [](const TRankedCell& x, const TRankedCell& y) {
    return x.value != y.value ? x.value > y.value : x.column < y.column;
  };
  for (int i = 0; i < size; ++i) {
    const std::span<const std::int32_t> columns = table.Columns(i);
    const std::size_t first = table.FirstCell(i);
    ranked.clear();
    for (std::size_t k = 0; k < columns.size(); ++k) {
      const std::size_t cell = first + k;
      // Left of the diagonal the row holds what the earlier rows' mirrors
      // wrote: their value where they kept the pair, -1.0 elsewhere.
      const bool cutEarlier = columns[k] < i && (kept[cell] & kKeptByPartner) == 0;
      ranked.push_back({cutEarlier ? kPrunedValue : values[cell], columns[k], cell});
    }
    std::sort(ranked.begin(), ranked.end(), before);
    // The unlisted cells, all -1.0, rank with the listed -1.0 values; which
    // of those cells a row keeps changes no value, so only the places they
    // take count.
    const std::int64_t unlisted = static_cast<std::int64_t>(size) - static_cast<std::int64_t>(columns.size());
    std::int64_t place = 0;
    bool unlistedPlaced = false;
    for (const TRankedCell& cell : ranked) {
      if (!unlistedPlaced && cell.value <= kPrunedValue) {
        place += unlisted;
        unlistedPlaced = true;
      }
      if (place >= cut) break;
      ++place;
      if (cell.value == kPrunedValue) continue;
      kept[cell.offset] |= kKeptByRow;
      if (cell.column != i) kept[static_cast<std::size_t>(table.FindCell(cell.column, i))] |= kKeptByPartner;
    }
  }
  // A pair keeps its value where both rows kept it, a diagonal where its
  // row did; every other cell is -1.0, which unlisted cells hold anyway.
  for (int i = 0; i < size; ++i) {
    const std::span<const std::int32_t> columns = table.Columns(i);
    const std::size_t first = table.FirstCell(i);
    for (std::size_t k = 0; k < columns.size(); ++k) {
      const std::uint8_t flags = kept[first + k];
      const bool keeps = columns[k] == i ? (flags & kKeptByRow) != 0 : flags == (kKeptByRow | kKeptByPartner);
      if (!keeps) values[first + k] = kPrunedValue;
    }
  }
  table.DropCells([](int row, std::int32_t column, double value) { return column != row && value == kPrunedValue; });
}

// ---- TSimilarityInput -------------------------------------------------------

std::unique_ptr<TSimilarityInput> TSimilarityInput::Load(const std::string& path, int neighbourSize) {
  if (!FileHasTableHeader(path, kFramingLines, kNeighbourListHeader, kFramingLines)) {
    return std::make_unique<TSimilarityInput>(LoadSimilarityTable(path, neighbourSize));
  }
  std::unique_ptr<TListTable> table = ReadListFile(path, true);
  PruneNeighbourList(*table, neighbourSize);
  return std::make_unique<TSimilarityInput>(std::move(table));
}

TSimilarityInput::TSimilarityInput(std::unique_ptr<TZelkPrimitiveTable> squareTable) : square(std::move(squareTable)) {}

TSimilarityInput::TSimilarityInput(std::unique_ptr<TListTable> listTable) : list(std::move(listTable)) {
  const int rows = list->RowCount();
  nodeOfRow.resize(static_cast<std::size_t>(rows));
  rowOfNode.resize(static_cast<std::size_t>(rows));
  for (int row = 0; row < rows; ++row) {
    nodeOfRow[static_cast<std::size_t>(row)] = row;
    rowOfNode[static_cast<std::size_t>(row)] = row;
  }
}

TSimilarityInput::~TSimilarityInput() = default;

int TSimilarityInput::RowCount() const {
  return list ? static_cast<int>(rowOfNode.size()) : square->RowCount();
}

std::string_view TSimilarityInput::RowName(int row) const {
  return list ? list->RowNames()[rowOfNode[static_cast<std::size_t>(row)]] : square->RowNames()[row];
}

const TZelkNameList& TSimilarityInput::Names() const {
  return list ? list->RowNames() : square->RowNames();
}

void TSimilarityInput::CollectConnected(TZelkNameList& names, double threshold) const {
  if (!list) {
    CollectConnectedNames(*square, names, threshold);
    return;
  }
  // Node selection runs once, on the whole list: every row is a node.
  const TListGraph graph(*list, nodeOfRow, rowOfNode, threshold);
  for (int node = 0; node < graph.Count(); ++node) {
    if (!graph.IsIsolated(node)) names.Append(RowName(node));
  }
}

void TSimilarityInput::RemoveNodes(const TZelkNameList& names) {
  if (!list) {
    DeleteNamedNodes(*square, names);
    return;
  }
  for (int k = 0; k < names.Count(); ++k) {
    const int row = list->RowNames().IndexOf(names[k]);
    if (row >= 0) nodeOfRow[static_cast<std::size_t>(row)] = -1;
  }
  rowOfNode.clear();
  for (std::size_t row = 0; row < nodeOfRow.size(); ++row) {
    if (nodeOfRow[row] < 0) continue;
    nodeOfRow[row] = static_cast<int>(rowOfNode.size());
    rowOfNode.push_back(static_cast<int>(row));
  }
}

int TSimilarityInput::NodeIndexOf(std::string_view name) const {
  if (!list) return square->RowNames().IndexOf(name);
  const int row = list->RowNames().IndexOf(name);
  return row < 0 ? -1 : nodeOfRow[static_cast<std::size_t>(row)];
}

void TSimilarityInput::AddNodes(TTextList& lines, std::string_view className, std::string_view prefix) const {
  if (!list) {
    AddNodeElements(lines, *square, className, prefix, "");
    return;
  }
  const int count = RowCount();
  for (int node = 0; node < count; ++node) {
    AppendNodeElement(lines, className, prefix, node, RowName(node), "");
    ReportProgress(node, count);
  }
  EndPhase(lines);
}

void TSimilarityInput::AddEdges(TTextList& lines, double threshold, std::string_view className, std::string_view prefix,
                                bool showIsolatedNodes) const {
  if (!list) {
    AddSimilarityEdges(lines, *square, threshold, className, prefix, showIsolatedNodes);
    return;
  }
  const TListGraph graph(*list, nodeOfRow, rowOfNode, threshold);
  const int count = graph.Count();
  for (int node = 0; node < count; ++node) {
    graph.ForEachStrong(node, false, [&](int partner, double value) {
      AppendSimilarityEdge(lines, className, prefix, node, partner, value);
    });
    ReportProgress(node, count);
  }
  LinkListComponents(lines, graph, prefix, showIsolatedNodes);
  EndPhase(lines);
}

// ---- TSourceInput -----------------------------------------------------------

std::unique_ptr<TSourceInput> TSourceInput::LoadRatingList(const std::string& path) {
  return std::make_unique<TSourceInput>(ReadListFile(path, false));
}

TSourceInput::TSourceInput(std::unique_ptr<TZelkPrimitiveTable> squareTable) : square(std::move(squareTable)) {}
TSourceInput::TSourceInput(std::unique_ptr<TListTable> listTable) : list(std::move(listTable)) {}
TSourceInput::~TSourceInput() = default;

const TZelkNameList& TSourceInput::RowNames() const {
  return list ? list->RowNames() : square->RowNames();
}

void TSourceInput::ReleaseSelectionData() {
  if (list) list->ReleaseValues();
}

const TZelkNameList& TSourceInput::ColumnNames() const {
  return list ? list->ColumnNames() : square->ColumnNames();
}

// ---- Node selection ---------------------------------------------------------

// Whether the source ties a node to one of the other kind's connected
// nodes, with the answers and errors of asking the source cell by cell in
// the order of the connected names (node_selection.h): the node stays at
// the first connected partner whose cell holds a value, and a name missing
// from the source fails at the first such lookup before that. So the
// earliest connected partner among the node's own cells decides, found by
// walking those cells rather than the connected names.
class TSourceTies {
 public:
  TSourceTies(const TSourceInput& sourceInput, const TZelkNameList& otherConnected, bool forUsers)
      : source(sourceInput), partners(otherConnected), isUser(forUsers) {
    const TZelkNameList& partnerNames = isUser ? source.ColumnNames() : source.RowNames();
    positionOf.assign(static_cast<std::size_t>(partnerNames.Count()), kNone);
    partnerIndexes.reserve(static_cast<std::size_t>(partners.Count()));
    for (int m = 0; m < partners.Count(); ++m) {
      const int index = partnerNames.IndexOf(partners[m]);
      partnerIndexes.push_back(index);
      if (index < 0) {
        firstMissing = std::min(firstMissing, m);
      } else {
        positionOf[static_cast<std::size_t>(index)] = std::min(positionOf[static_cast<std::size_t>(index)], m);
      }
    }
  }

  bool IsTied(std::string_view name) const {
    if (partners.Count() == 0) return false;
    const int own = (isUser ? source.RowNames() : source.ColumnNames()).IndexOf(name);
    if (own < 0) ThrowAt(0, name);
    int first = kNone;
    auto offer = [&](int partner) { first = std::min(first, positionOf[static_cast<std::size_t>(partner)]); };
    if (source.list) {
      if (isUser) {
        for (std::int32_t column : source.list->Columns(own)) offer(column);
      } else {
        const std::vector<std::int64_t>& starts = source.list->TransposedStarts();
        const std::vector<std::int32_t>& users = source.list->TransposedRows();
        for (std::int64_t k = starts[static_cast<std::size_t>(own)]; k < starts[static_cast<std::size_t>(own) + 1];
             ++k) {
          offer(users[static_cast<std::size_t>(k)]);
        }
      }
    } else if (isUser) {
      source.square->ForEachAvailable(own, offer);
    } else {
      for (int row = 0; row < source.square->RowCount(); ++row) {
        if (source.square->FastIsAvailable(row, own)) offer(row);
      }
    }
    if (firstMissing < first) ThrowAt(firstMissing, name);
    return first != kNone;
  }

 private:
  static constexpr int kNone = std::numeric_limits<int>::max();

  // Raises what reading the cell of name and partner m by name raises.
  [[noreturn]] void ThrowAt(int m, std::string_view name) const {
    const std::string_view partner = partners[m];
    const std::string_view rowName = isUser ? name : partner;
    const std::string_view columnName = isUser ? partner : name;
    if (source.list) source.list->ThrowMissingName(source.RowNames().IndexOf(rowName) < 0, rowName, columnName);
    // One of the names is missing, so the read by name raises.
    (void)source.square->IsAvailableByName(rowName, columnName);
    std::terminate();
  }

  const TSourceInput& source;       // the users-by-items input
  const TZelkNameList& partners;    // the other kind's connected names
  bool isUser;                      // the nodes asked about are users
  std::vector<int> partnerIndexes;  // each connected partner's index in the source, -1 when absent
  std::vector<int> positionOf;      // per source column (or row): its first place among partners, kNone if none
  int firstMissing = kNone;         // the first partner missing from the source
};

namespace {

void CollectInputRemovals(const TSimilarityInput& input, const TZelkNameList& ownConnected, bool showIsolatedNodes,
                          const TSourceTies& ties, TZelkNameList& removals) {
  for (int row = 0; row < input.RowCount(); ++row) {
    const std::string_view name = input.RowName(row);
    if (ownConnected.IndexOf(name) >= 0) continue;
    if (!showIsolatedNodes || !ties.IsTied(name)) removals.Append(name);
  }
}

}  // namespace

void SelectInputNodes(TSimilarityInput& users, TSimilarityInput& items, const TSourceInput& source, double threshold,
                      bool showIsolatedNodes) {
  TZelkNameList connectedUsers;
  TZelkNameList connectedItems;
  users.CollectConnected(connectedUsers, threshold);
  items.CollectConnected(connectedItems, threshold);

  TZelkNameList usersToRemove;
  TZelkNameList itemsToRemove;
  CollectInputRemovals(users, connectedUsers, showIsolatedNodes, TSourceTies(source, connectedItems, true),
                       usersToRemove);
  CollectInputRemovals(items, connectedItems, showIsolatedNodes, TSourceTies(source, connectedUsers, false),
                       itemsToRemove);

  users.RemoveNodes(usersToRemove);
  items.RemoveNodes(itemsToRemove);
}

// ---- Reference edges --------------------------------------------------------

void AddInputReferenceEdges(TTextList& lines, const TSourceInput& source, const TSimilarityInput& users,
                            const TSimilarityInput& items, std::string_view className, std::string_view userPrefix,
                            std::string_view itemPrefix) {
  const int sourceRows = source.RowNames().Count();
  const auto sourceColumns = static_cast<std::size_t>(source.ColumnNames().Count());
  // Each source column's item node and the tail of its edge lines, once.
  std::vector<std::uint8_t> hasItem(sourceColumns, 0);
  std::string tails;
  std::vector<std::size_t> tailStarts(sourceColumns + 1, 0);
  for (std::size_t j = 0; j < sourceColumns; ++j) {
    const int item = items.NodeIndexOf(source.ColumnNames()[static_cast<int>(j)]);
    if (item >= 0) {
      hasItem[j] = 1;
      tails += ReferenceEdgeTail(itemPrefix, item);
    }
    tailStarts[j + 1] = tails.size();
  }
  // Each source row's user node, and room for every line at once: the
  // document's buffer is then not copied while it grows to its largest.
  std::vector<int> userOfRow(static_cast<std::size_t>(sourceRows));
  std::size_t edgeLines = 0;
  std::size_t edgeBytes = 0;
  for (int i = 0; i < sourceRows; ++i) {
    const int user = users.NodeIndexOf(source.RowNames()[i]);
    userOfRow[static_cast<std::size_t>(i)] = user;
    if (user < 0) continue;
    const std::size_t headBytes = ReferenceEdgeHead(className, userPrefix, user).size();
    auto count = [&](int column) {
      const auto j = static_cast<std::size_t>(column);
      if (hasItem[j] == 0) return;
      ++edgeLines;
      edgeBytes += headBytes + tailStarts[j + 1] - tailStarts[j];
    };
    if (source.list) {
      for (std::int32_t column : source.list->Columns(i)) count(column);
    } else {
      source.square->ForEachAvailable(i, count);
    }
  }
  // Beside the edges, room for the lines that end the phase and the
  // document (and the encoding's declaration), which would otherwise grow
  // a full buffer once more.
  constexpr std::size_t kClosingLines = 16;
  constexpr std::size_t kClosingBytes = 1024;
  lines.ReserveMore(edgeLines + kClosingLines, edgeBytes + kClosingBytes);
  for (int i = 0; i < sourceRows; ++i) {
    const int user = userOfRow[static_cast<std::size_t>(i)];
    if (user >= 0) {
      const std::string head = ReferenceEdgeHead(className, userPrefix, user);
      auto append = [&](int column) {
        const auto j = static_cast<std::size_t>(column);
        if (hasItem[j] == 0) return;
        lines.AppendJoined({head, std::string_view(tails).substr(tailStarts[j], tailStarts[j + 1] - tailStarts[j])});
      };
      if (source.list) {
        for (std::int32_t column : source.list->Columns(i)) append(column);
      } else {
        source.square->ForEachAvailable(i, append);
      }
    }
    ReportProgress(i, sourceRows);
  }
  EndPhase(lines);
}
