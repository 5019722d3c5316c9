// Writing the body of the GraphXML document: the nodes of each kind, the
// similarity edges within each kind, and the reference edges from users to
// items.
//
// Each operation works on the tables as node selection left them: a
// similarity table's rows are the nodes of its kind, and a node's index is its
// row position. Each appends its element lines (graph/graphxml.h), prints a
// progress update after every unit of work (Console().WriteProgress with the
// zero-based index of the unit divided by the number of units, then times
// 100, in double precision and in that order) and ends its phase:
// Console().WriteProgressEnd(), one empty line appended to lines, then
// Console().Write("\n"). A table without rows gives only the phase end and
// the empty line. No operation changes a table.
#pragma once

#include <string_view>

#include "platform/text_list.h"

class TZelkPrimitiveTable;

// Appends one node element per row n of table, in row order, with the given
// class name, the identifier prefix + n and the row's name as label; a
// non-empty linkBase adds the data reference of graph/graphxml.h. The unit of
// progress is a row.
void AddNodeElements(TTextList& lines, const TZelkPrimitiveTable& table, std::string_view className,
                     std::string_view prefix, std::string_view linkBase);

// Appends one similarity edge for each pair of rows i < j < RowCount() whose
// value (i, j) is strictly greater than threshold, by row and then column,
// labelled with that value; value (j, i) is never read. Then runs the
// component linking (graph/component_linking.h), which appends the invisible
// edges that join the table's components, and ends the phase. The unit of
// progress is a row (the last one too, though it has no pair to scan).
//
// Errors: Exception "Cannot link the components of a table with <r> rows and
// <c> columns; the table must be square." before anything is written or
// printed; EInvalidArgument "The cell's value is unavailable." for an
// unavailable cell above the diagonal, or one that the linking reads, with
// the lines before it appended and without the phase end.
void AddSimilarityEdges(TTextList& lines, const TZelkPrimitiveTable& table, double threshold,
                        std::string_view className, std::string_view prefix, bool showIsolatedNodes);

// The progress update after unit index of count, and the end of a phase,
// as the operations here print them (see the top of this file), for other
// writers of the same phases.
void ReportProgress(int index, int count);
void EndPhase(TTextList& lines);

// Appends one reference edge for each available cell (i, j) of source,
// whatever its value, by source row and then column, from the user whose row
// in users is named like source row i to the item whose row in items is named
// like source column j (names matched ignoring case), as userPrefix + that
// row's index and itemPrefix + that row's index. Cells whose user or item is
// missing from its table are skipped silently. The unit of progress is a
// source row; the lines of a few thousand rows are formed at once on all
// cores, and those rows' updates follow them (the same text on the console).
void AddReferenceEdges(TTextList& lines, const TZelkPrimitiveTable& source, const TZelkPrimitiveTable& users,
                       const TZelkPrimitiveTable& items, std::string_view className, std::string_view userPrefix,
                       std::string_view itemPrefix);
