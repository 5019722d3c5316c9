// Joining the separate components of a similarity graph with invisible edges.
//
// The linking walks the graph of values above the threshold breadth first,
// from node c to node x != c when value (c, x) is strictly greater than the
// threshold (row c only; value (x, c) plays no part in the step). Whenever
// the walk runs dry while nodes remain, it appends one invisible edge from
// the last node visited to the next unvisited node after it, cyclically in
// index order, and walks on from there. With the show flag set, isolated
// nodes are left out: never visited, never linked.
#pragma once

#include <string_view>

#include "platform/text_list.h"

class TStrongCells;
class TZelkPrimitiveTable;

// True when row node of table holds no value strictly greater than threshold
// in any column other than node itself. The row is read in column order up to
// the first such value.
//
// Errors: EInvalidArgument "The cell's value is unavailable." for an
// unavailable cell read before that point.
bool IsIsolatedNode(const TZelkPrimitiveTable& table, double threshold, int node);

// Throws Exception "Cannot link the components of a table with <r> rows and
// <c> columns; the table must be square." unless RowCount() == ColumnCount():
// the walk scans column positions while it counts rows, which only agree for
// a square table.
void RequireSquareForLinking(const TZelkPrimitiveTable& table);

// Appends the invisible edges (graph/graphxml.h) that join the components of
// the square table, in the order they are found, with the identifier prefix
// of the nodes. The walk starts at node 0, or with showIsolatedNodes set at
// the first node that is not isolated (IsIsolatedNode), the isolated ones
// being excluded. Visiting node c reads value (c, x) for every x other than
// c and the excluded nodes, in ascending order, and queues each x above the
// threshold that is neither visited nor queued.
//
// Errors: those of RequireSquareForLinking, before anything is appended;
// EInvalidArgument "The cell's value is unavailable." for an unavailable cell
// that IsIsolatedNode or the walk reads, the edges found before it staying
// appended.
void LinkComponents(TTextList& lines, const TZelkPrimitiveTable& table, double threshold, std::string_view prefix,
                    bool showIsolatedNodes);

// LinkComponents with the table's cells above the threshold already found
// (strong: a TStrongCells of this table and threshold): indexed rows are
// scanned through their lists, the others cell by cell. Appends the same
// edges and raises the same errors at the same points as LinkComponents.
void LinkComponents(TTextList& lines, const TZelkPrimitiveTable& table, const TStrongCells& strong, double threshold,
                    std::string_view prefix, bool showIsolatedNodes);
