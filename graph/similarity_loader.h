// Loading a similarity matrix and cutting every node to its strongest
// neighbours.
//
// A similarity file is table text (table/TZelkPrimitiveTable.h) inside a
// frame of two lines at each end, which are discarded unread. Its rows and
// its columns stand for the same users (or items) in the same order, so row k
// and column k are one node; the diagonal holds a node's similarity to itself.
#pragma once

#include <memory>
#include <string>

class TZelkPrimitiveTable;

// Reads the similarity file at path and returns its table.
//
// Framing: of the file's lines (split as TTextList splits them: a line break
// that ends the last line opens no further line, a blank last line is one),
// the first two and the last two are dropped; the rest is table text.
//
// Pruning runs when 0 < neighbourSize < ColumnCount(); otherwise the table is
// returned as read, even if it is not symmetric. When it runs, rows are
// processed one after the other in ascending order i, each completely before
// the next:
//   1. rank row i's available cells by descending value with the table's own
//      ranking (GetRankedRowCells, whose order among ties and near-ties
//      within 1e-6 is fixed by its quicksort);
//   2. every cell ranked at position neighbourSize + 1 or later becomes -1.0
//      (still available), so the diagonal and the neighbourSize strongest
//      partners normally keep their values;
//   3. row i is copied into column i.
// Because of step 3, row i is ranked with the values that earlier rows left
// in it: a pair k < i keeps its value only if both row k and row i kept it,
// and the outcome depends on the order of the rows. Afterwards the table is
// symmetric and each row holds at most neighbourSize + 1 values other than
// -1.0. The file's values below the diagonal are never used.
//
// Errors (the table is released and nothing is returned):
//   - the file cannot be opened or read: EFileError from TTextList;
//   - fewer than four lines: EListError
//       The similarity matrix "<path>" has <n> lines; it needs at least 4:
//       two framing lines before the table and two after it.
//     ("1 line" in the singular), raised before the table is read (exactly
//     four lines give an empty table);
//   - errors of the table text, as the table's constructor raises them for a
//     file's text: "<path>: line <n>: <message>", n counting the framing
//     lines, and names that an XML document cannot hold refused;
//   - a table that is not square: Exception
//       The similarity matrix "<path>" has <r> rows and <c> columns; it must
//       be square.
//     ("1 row", "1 column" in the singular), raised before any pruning;
//   - column names that are the row names (as a multiset, ignoring ASCII
//     letter case) in another order, since reading by position would then
//     pair the wrong nodes: Exception
//       <path>: row <k>, column <k>: The row is named "<row name>" and the
//       column "<column name>"; the rows must list the columns' names in the
//       same order.
//     with k the first position (from 1) where the two differ ignoring case,
//     raised before any pruning. Column names that are not the row names
//     are read by position, as they stand;
//   - while pruning, a cell on or above the diagonal that holds no value:
//     EInvalidArgument "<path>: row \"<r>\", column \"<c>\": The cell's value
//     is unavailable.", raised when the
//     first row that holds one is copied into its column. Cells below the
//     diagonal may be unavailable, since copying fills them first.
std::unique_ptr<TZelkPrimitiveTable> LoadSimilarityTable(const std::string& path, int neighbourSize);

// LoadSimilarityTable for a reader that looks at the pruned table only
// through "value > threshold" tests and the values of the cells above the
// threshold, as the graph's node selection, edges and linking do. The
// returned table has the same names, the same errors raised in the same
// order, and the same cells above the threshold with the same values as the
// one above; a cell the rule keeps at or below the threshold may read -1.0
// instead. So nothing that reader does can tell the two apart.
//
// Why it can be cheaper: a cell that ends before a cell x in the ranking is
// never lower than x by more than 2e-6 (graph/neighbour_cut.h). Call a cell
// on or above the diagonal a candidate when its value is at least
// threshold - 1e-4. When no row has more than neighbourSize + 1 candidates
// among its own cells from the diagonal on and those of its column above
// the diagonal together, every cell above threshold - 5e-5 is kept by both
// of its rows whatever the order, since only candidates can rank before it:
// the cells above the threshold are then those of the file, mirrored, and
// the table is written from them alone, without ranking and without keeping
// the other values. That needs values no larger than 1e6 in magnitude and
// no NaN on or above the diagonal, and -0.99 <= threshold <= 1e5 (so that
// the -1.0 of a cut cell ranks below every candidate); whenever any of
// this fails (found while reading, the reading then stopping early), or the
// file is not a mapping that can be read twice, or neighbourSize is
// ColumnCount() - 1, the table is read and pruned as above.
std::unique_ptr<TZelkPrimitiveTable> LoadSimilarityTable(const std::string& path, int neighbourSize, double threshold);
