// The graph of a run whose inputs may be lists (table/list_table.h) as well
// as square tables, in any mix.
//
// A list file denotes one matrix, and the graph made from it is the graph
// that the square route (graph/similarity_loader.h, node_selection.h,
// graph_elements.h, component_linking.h) makes from that matrix: the same
// pruning, node selection, nodes, edges, invisible edges, console progress
// and errors. Square inputs go through the square route's own operations;
// lists go through operations that walk only their listed cells, so a list
// costs time and memory in proportion to its lines, not to the square of
// its nodes. The one exception is a threshold below -1.0, which every
// unlisted cell of a neighbour list passes: then the pairs of all nodes
// count, as they do in the matrix.
//
// Pruning a neighbour list ranks a row's listed cells together with the
// count of its unlisted cells, all -1.0. The ranking counts values within
// 1e-6 of each other as equal; where such cells straddle a row's cut, the
// square route keeps those that its quicksort of the whole row leaves first,
// while the list route keeps the higher values, and among exactly equal
// values the cells of lower columns (nodes that appeared earlier). Without
// such ties at a cut both keep the same cells.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/text_list.h"
#include "table/TZelkNameList.h"

class TListTable;
class TZelkPrimitiveTable;

// Cuts every row of a neighbour list to its neighbourSize strongest cells,
// with the outcome of the square route's pruning of the matrix the list
// denotes (graph/similarity_loader.h) but for ties at a cut (above): rows
// in ascending order, each ranked with the values earlier rows left in it,
// cut to -1.0 beyond position neighbourSize, then mirrored into its column.
// Runs only when 0 < neighbourSize < RowCount(). Cells that end at -1.0
// are no longer listed (the unlisted value), but for the diagonal.
void PruneNeighbourList(TListTable& table, int neighbourSize);

// One similarity input: a square matrix or a neighbour list.
class TSimilarityInput {
 public:
  // Loads the similarity file at path: a neighbour list when its table's
  // first line is the neighbour list header (table/list_table.h), otherwise
  // a square matrix through LoadSimilarityTable, with its errors. A list is
  // mapped and read under the guard of TTextList::ReadCheckingFile, then
  // pruned to neighbourSize.
  static std::unique_ptr<TSimilarityInput> Load(const std::string& path, int neighbourSize);

  // Wraps a table or a list (for tests).
  explicit TSimilarityInput(std::unique_ptr<TZelkPrimitiveTable> squareTable);
  explicit TSimilarityInput(std::unique_ptr<TListTable> listTable);
  ~TSimilarityInput();

  bool IsList() const { return list != nullptr; }

  // Before node selection: the rows' count and names, and the connected
  // names (CollectConnectedNames, with its errors for a square table).
  int RowCount() const;
  std::string_view RowName(int row) const;
  void CollectConnected(TZelkNameList& names, double threshold) const;

  // The rows' names before node selection (the table's own list).
  const TZelkNameList& Names() const;

  // Removes the rows (and columns) of names (DeleteNamedNodes for a square
  // table). Every name must be a row's.
  void RemoveNodes(const TZelkNameList& names);

  // After node selection: the node index of name (ignoring case), or -1.
  int NodeIndexOf(std::string_view name) const;

  // Phases 3 to 6 for this input, as AddNodeElements and AddSimilarityEdges
  // (graph/graph_elements.h) write them.
  void AddNodes(TTextList& lines, std::string_view className, std::string_view prefix) const;
  void AddEdges(TTextList& lines, double threshold, std::string_view className, std::string_view prefix,
                bool showIsolatedNodes) const;

 private:
  std::unique_ptr<TZelkPrimitiveTable> square;  // a square input, or null
  std::unique_ptr<TListTable> list;             // a neighbour list, or null
  std::vector<int> nodeOfRow;                   // list: each row's node index, -1 once removed
  std::vector<int> rowOfNode;                   // list: each node's row
};

// The source data input: a square matrix or a rating list.
class TSourceInput {
 public:
  // Loads the rating list at path (table/list_table.h), mapped and read
  // under the guard of TTextList::ReadCheckingFile. A square source data
  // file is read by its caller, as the square route reads it, and wrapped.
  static std::unique_ptr<TSourceInput> LoadRatingList(const std::string& path);

  explicit TSourceInput(std::unique_ptr<TZelkPrimitiveTable> squareTable);
  explicit TSourceInput(std::unique_ptr<TListTable> listTable);
  ~TSourceInput();

  bool IsList() const { return list != nullptr; }
  const TZelkNameList& RowNames() const;

  // Releases what only node selection reads: a rating list's values (no
  // document shows them) and its index by item.
  void ReleaseSelectionData();
  const TZelkNameList& ColumnNames() const;

 private:
  friend class TSourceTies;
  friend void AddInputReferenceEdges(TTextList&, const TSourceInput&, const TSimilarityInput&, const TSimilarityInput&,
                                     std::string_view, std::string_view, std::string_view);

  std::unique_ptr<TZelkPrimitiveTable> square;  // a square input, or null
  std::unique_ptr<TListTable> list;             // a rating list, or null
};

// SelectNodes (graph/node_selection.h) over inputs of either kind: the same
// nodes removed, with the same errors in the same order.
void SelectInputNodes(TSimilarityInput& users, TSimilarityInput& items, const TSourceInput& source, double threshold,
                      bool showIsolatedNodes);

// AddReferenceEdges (graph/graph_elements.h) over inputs of either kind.
void AddInputReferenceEdges(TTextList& lines, const TSourceInput& source, const TSimilarityInput& users,
                            const TSimilarityInput& items, std::string_view className, std::string_view userPrefix,
                            std::string_view itemPrefix);
