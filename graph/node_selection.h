// Choosing the users and items that become nodes of the graph.
//
// A user (or item) is connected when its similarity to another user (or
// item) is strictly greater than the threshold; its own diagonal cell never
// counts. Connected nodes always stay. With the show flag set, an unconnected
// node stays too when the source data matrix ties it to a connected node of
// the other kind (any value in the cell of the pair, 0 included, ties them;
// an unavailable cell ties nothing); with the flag clear it is removed.
//
// Names are matched without regard to letter case, as the tables match them.
#pragma once

#include <string_view>

#include "table/TZelkNameList.h"

class TZelkPrimitiveTable;

// Removes from the users' and items' similarity tables every row, and the
// column of the same name, that is not to be a node. Both connected lists
// and both removal lists are complete before the first removal, so removing
// a node never changes another node's fate. The remaining rows keep their
// file order; a node's index is its row position afterwards.
//
// Errors: those of CollectConnectedNames (users' table first, then items'),
// then of IsNodeToBeRemoved (every user in row order, then every item), then
// of DeleteNamedNodes.
void SelectNodes(TZelkPrimitiveTable& users, TZelkPrimitiveTable& items, const TZelkPrimitiveTable& source,
                 double threshold, bool showIsolatedNodes);

// Appends to names, in row order, the name of every row i that has a value
// strictly greater than threshold in a column j != i, j < RowCount() (the
// row count bounds the columns too). Row i is read in column order up to its
// first such value.
//
// Errors: EInvalidArgument "The cell's value is unavailable." for an
// unavailable cell read before that point (so anywhere off the diagonal in a
// row without such a value).
void CollectConnectedNames(const TZelkPrimitiveTable& table, TZelkNameList& names, double threshold);

// True when the node named name is to be removed. ownConnected and
// otherConnected are the connected names of the node's own kind and of the
// other kind (from CollectConnectedNames). The node stays when its name is
// in ownConnected (ignoring case); otherwise, with showIsolatedNodes clear,
// it is removed; with it set, it stays at the first name M of otherConnected,
// in order, for which source holds a value in cell (name, M) for a user
// (isUser) or (M, name) for an item, and is removed when there is none.
//
// Errors: with showIsolatedNodes set and otherConnected not empty, a user
// name (or connected user's name) missing from source's row names or an item
// name (or connected item's name) missing from its column names gives index
// -1, and reading the cell raises the table's EListError for it, at the first
// such cell reached before a decision to keep.
bool IsNodeToBeRemoved(std::string_view name, const TZelkPrimitiveTable& source, const TZelkNameList& ownConnected,
                       const TZelkNameList& otherConnected, bool isUser, bool showIsolatedNodes);

// For each name of names, in order, deletes the table's row of that name and
// then its column of that name.
//
// Errors: the table's Exception "The row named \"<name>\" was not existing."
// or "The column named \"<name>\" was not existing." (the latter after the
// row is gone, when the column names differ from the row names).
void DeleteNamedNodes(TZelkPrimitiveTable& table, const TZelkNameList& names);
