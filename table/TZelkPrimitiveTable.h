// TZelkPrimitiveTable: a two-dimensional table of doubles with named rows and
// columns, whose cells may be unavailable (missing values).
//
// Rows and columns are addressed by zero-based index or by name. Names are
// unique among the rows and among the columns ignoring letter case (a row and
// a column may share a name); lookups go through TZelkNameList::IndexOf,
// which is hashed and yields the highest matching position.
//
//   TTextList lines;
//   lines.LoadFromFile(path);
//   TZelkPrimitiveTable table(lines);           // the comma-separated form
//   int row = table.RowNames().IndexOf("alice");
//   if (table.IsAvailable(row, 0)) total += table.GetValue(row, 0);
//   table.DeleteColumnByName("item7");
//
// Every operation is virtual and the operations reach one another through
// that dispatch: the operations by name look the names up and call the
// operation by index; GetValue, IsAvailable, SetValue and Clear go through
// GetCell; DeleteRowByName calls DeleteRow; the copies and merges use
// AddRow, AddColumn, DeleteRowByName, DeleteColumnByName, GetCell, SetValue,
// Clear and CopyCell. The ranked lists, the counts, ClearAll and the value
// lists read the stored cells directly. The constructors call this class's
// own AddRow and AddColumn.
//
// Errors (every operation checks and looks up before it changes anything, so
// after an error the table is unchanged, except where a copy or merge says
// otherwise):
//   EListError "List index out of bounds (<index>); the list holds <count>
//     items." for a row or column index outside the table, the -1 of an
//     absent name included; the row index is checked before the column index.
//   EInvalidArgument "The cell's value is unavailable." for reading the value
//     of an unavailable cell.
//   Exception "The row named \"<name>\" was already existing." /
//     "The column named \"<name>\" was already existing." for a duplicate.
//   Exception "The row named \"<name>\" was not existing." /
//     "The column named \"<name>\" was not existing." for deleting an absent
//     name.
//
// Storage. The cells live in a TRowStore (table/row_store.h), which states
// their forms, the bound on their memory and the cost of each operation: an
// empty cell costs at most one bit, a value at most its 8 bytes and one bit,
// besides what its row and its column share. Each row and each column owns a
// physical slot of the store for its whole life; two small maps translate
// logical indexes (positions in the name lists) into slots. So index access
// is two map reads and the store's read of the slot; deleting a row or a
// column removes one map entry and the name and frees the slot, and no cell
// moves (a deleted row's values are released at once); the next AddRow or
// AddColumn reuses the freed slot, reset to unavailable, 0.0 and -1.0. A cell
// made unavailable (Clear, SetAvailable, Assign) keeps its value, which
// counts as a value. The text reader hands each row to the store as read, so
// only the values kept are ever stored; AddRow's rows hold no values.
//
// Ownership of cells (the table owns every cell): GetCell and the ranked lists
// hand out TZelkCellRef handles to the table's own cells
// (table/TZelkCellList.h); writing through a handle changes the table, and a
// handle stays valid while its row and column exist. PutCell copies the given
// cell's state into the slot and releases the given object at once; putting
// a handle to the very cell already there changes nothing. Deleting a row or
// a column releases its cells (their slots become free); destroying the table
// releases all.
//
// Single-threaded; a table is not shared between threads. Only the reading
// of table text runs threads of its own, inside the constructor: each row's
// cells are written by one of them, and they are joined before it returns.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/text_list.h"
#include "table/TZelkCell.h"
#include "table/TZelkCellList.h"
#include "table/TZelkNameList.h"
#include "table/row_store.h"

// Where a table's text comes from, so that its errors say where they arose.
struct TTextSource {
  std::string fileName;     // the file as the user named it (on the command line)
  int firstLineNumber = 1;  // the number in the file of the text's first line, from 1
};

// A cell of a row read for a TReadRowSink: its column and its value, the
// very double the table would store for it.
struct TReadCell {
  double value;
  int column;
};

// One row of a table's text as the reader read it for a TReadRowSink,
// before anything is stored: the availability of every cell, and of the
// cells from firstColumn on, those whose value may be at least the sink's
// floor. Cells left of firstColumn are those whose fields were found but
// not converted (lowerValuesUnused); each present one reads as available.
struct TReadRow {
  int row = 0;                          // the row's position in the table
  int columnCount = 0;                  // cells in the row
  int firstColumn = 0;                  // the first column whose value was read
  const std::uint64_t* bits = nullptr;  // availability, bit j % 64 of word j / 64 for column j
  // Every cell from firstColumn on that holds a value not below the floor
  // (a NaN included), ascending by column.
  std::span<const TReadCell> cells;
  bool unsafe = false;  // some value from firstColumn on is a NaN or beyond 1e6 in magnitude
};

// Takes the rows of a table's text in place of the table, for an owner that
// needs only the few cells at or above a value (TZelkPrimitiveTable's
// constructor with a sink). Begin is called once the rows are known and
// before any value is read; when it returns false the table is read as
// without a sink, otherwise it sets floor. Then TakeRow is called once for
// each row, from several threads at once for distinct rows, in no defined
// order; returning false stops the reading.
class TReadRowSink {
 public:
  virtual ~TReadRowSink() = default;
  virtual bool Begin(int rowCount, int columnCount, double& floor) = 0;
  virtual bool TakeRow(const TReadRow& row) = 0;
};

class TZelkPrimitiveTable {
 public:
  // Number of rows.
  virtual int RowCount() const;

  // Number of columns.
  virtual int ColumnCount() const;

  // GetValue at the rows' and columns' IndexOf of the names.
  virtual double GetValueByName(std::string_view rowName, std::string_view columnName) const;

  // IsAvailable at the looked-up indexes.
  virtual bool IsAvailableByName(std::string_view rowName, std::string_view columnName) const;

  // The value at (row, column); throws EInvalidArgument when unavailable.
  virtual double GetValue(int row, int column) const;

  // True when the cell at (row, column) holds a value.
  virtual bool IsAvailable(int row, int column) const;

  // SetValue at the looked-up indexes.
  virtual void SetValueByName(std::string_view rowName, std::string_view columnName, double value);

  // The cell at (row, column) becomes available with value; its auxiliary
  // value is kept.
  virtual void SetValue(int row, int column, double value);

  // Clear at the looked-up indexes.
  virtual void ClearByName(std::string_view rowName, std::string_view columnName);

  // The cell at (row, column) becomes unavailable; its value stays in place.
  virtual void Clear(int row, int column);

  // GetCell at the looked-up indexes.
  virtual TZelkCellRef GetCellByName(std::string_view rowName, std::string_view columnName);
  virtual TZelkConstCellRef GetCellByName(std::string_view rowName, std::string_view columnName) const;

  // The table's own cell at (row, column). A class that overrides one of the
  // two overrides both.
  virtual TZelkCellRef GetCell(int row, int column);
  virtual TZelkConstCellRef GetCell(int row, int column) const;

  // PutCell at the looked-up indexes.
  virtual void PutCellByName(std::string_view rowName, std::string_view columnName, std::unique_ptr<TZelkCell> cell);

  // The cell at (row, column) takes the availability, value and auxiliary
  // value of cell, and the given object is released. A null cell changes
  // nothing.
  virtual void PutCell(int row, int column, std::unique_ptr<TZelkCell> cell);

  // The same for a table's cell: a handle to the cell already at (row,
  // column) changes nothing; another cell's state is copied.
  virtual void PutCell(int row, int column, const TZelkConstCellRef& cell);

  // The row names, in row order (the table's own list).
  virtual const TZelkNameList& RowNames() const;

  // The column names, in column order (the table's own list).
  virtual const TZelkNameList& ColumnNames() const;

  // An empty table: no rows, no columns.
  TZelkPrimitiveTable();

  // AddColumn for every column name in order, then AddRow for every row name
  // in order; every cell unavailable. Throws the duplicate errors of AddRow
  // and AddColumn.
  TZelkPrimitiveTable(const std::vector<std::string>& rowNames, const std::vector<std::string>& columnNames);

  // The table of a comma-separated text (see "Table text" below). lines may
  // be a TTextList holding a whole file (its lines are read in place) or a
  // list of strings.
  explicit TZelkPrimitiveTable(const TTextList& lines);
  explicit TZelkPrimitiveTable(const std::vector<std::string>& lines);

  // The same, with threadCount threads reading the rows' value fields: 1
  // reads on the calling thread alone; 0 (what the constructors above use)
  // chooses one thread per megabyte of row text, up to the hardware's
  // threads. The table built, and the error raised, are the same for every
  // count.
  TZelkPrimitiveTable(const TTextList& lines, int threadCount);
  TZelkPrimitiveTable(const std::vector<std::string>& lines, int threadCount);

  // The table of a file's text, with the thread count chosen. Besides the
  // rules of the constructors above, every row and column name must be text
  // that an XML document can hold (platform/xml_text.h); a name that is not
  // raises, in line order with the other errors, Exception
  //   The row name "<name>" cannot stand in an XML document: <reason>.
  // ("column name" for the header). And every error gains where it arose:
  // a reading error (duplicates, stray fields, names) becomes
  //   <fileName>: line <n>: <message>
  // with n the line's number in the file; later, an unavailable cell read
  // with GetValue raises
  //   <fileName>: row "<row name>", column "<column name>": The cell's value is unavailable.
  // and an index outside the table "<fileName>: <the index error>", or
  // "<fileName>: row \"<name>\": <the index error>" (column likewise) when a
  // by-name operation (GetValueByName, IsAvailableByName) asks for a name
  // the table does not hold.
  TZelkPrimitiveTable(const TTextList& lines, const TTextSource& source);

  // As above, where lowerValuesUnused, given the text's column count, tells
  // whether the owner writes every cell left of the diagonal (column less
  // than row, by position) before it reads one, as the neighbour pruning of
  // a similarity matrix does. When it says yes, the fields of those cells
  // are found by the splitting rules but not converted, and each cell whose
  // field is present reads as an available 0.0, whatever the field holds.
  // The errors are those of the full reading, since no field left of the
  // diagonal can raise one.
  TZelkPrimitiveTable(const TTextList& lines, const TTextSource& source,
                      const std::function<bool(int columnCount)>& lowerValuesUnused);

  // As above, with the values handed to sink instead of kept, when its Begin
  // accepts: the names, the errors and their order are those of the reading
  // above, and every row the sink takes is stored with its availability as
  // read and 0.0 in every cell. When TakeRow returns false for a row, the
  // error of a lower row that failed is raised (the one the reading above
  // raises); otherwise every row is read again without the sink, and the
  // table is the one above (the sink knows that it stopped). Lines whose
  // pages may be released while read are released during the first reading
  // only when they are a mapping of their file (TTextList::IsFileMapping).
  TZelkPrimitiveTable(const TTextList& lines, const TTextSource& source,
                      const std::function<bool(int columnCount)>& lowerValuesUnused, TReadRowSink& sink);

  virtual ~TZelkPrimitiveTable();
  TZelkPrimitiveTable(const TZelkPrimitiveTable&) = delete;
  TZelkPrimitiveTable& operator=(const TZelkPrimitiveTable&) = delete;

  // Deletes the row whose name matches name (the highest such position).
  // Throws Exception "The row named \"<name>\" was not existing." when there
  // is none.
  virtual void DeleteRowByName(std::string_view name);

  // Removes the row at index, releasing its cells; the rows after it move up.
  virtual void DeleteRow(int row);

  // Deletes the column whose name matches name. Throws Exception "The column
  // named \"<name>\" was not existing." when there is none.
  virtual void DeleteColumnByName(std::string_view name);

  // Removes the column at index from every row; the columns after it move
  // left.
  virtual void DeleteColumn(int column);

  // Appends a row of unavailable cells and returns its index (the former row
  // count). Throws Exception "The row named \"<name>\" was already existing."
  // when a row of that name exists ignoring case.
  virtual int AddRow(std::string_view name);

  // Appends a column of unavailable cells to every row and returns its index.
  // Throws Exception "The column named \"<name>\" was already existing."
  virtual int AddColumn(std::string_view name);

  // Copies and merges. They work through the operations listed at the top,
  // so their errors are those operations' errors; one that fails part-way
  // leaves what it had already changed.
  //
  // This table becomes a copy of other: names, availability, values and
  // auxiliary values. Column names are replaced by position, missing ones
  // added, surplus ones removed from the end; then the rows likewise; then
  // every cell is assigned.
  virtual void CopyFrom(const TZelkPrimitiveTable& other);

  // This table becomes other's transpose: cell (i, j) is other's (j, i).
  virtual void CopyTransposedFrom(const TZelkPrimitiveTable& other);

  // SetValue(targetRow, targetColumn) with the source cell's value when it is
  // available, otherwise Clear(targetRow, targetColumn); the target's
  // auxiliary value is kept.
  virtual void CopyCell(const TZelkPrimitiveTable& source, int sourceRow, int sourceColumn, int targetRow,
                        int targetColumn);

  // The merges bring one row or column of other (the source line) into the
  // row or column of the same name here (added when absent, whatever the
  // flag). Each cell of the source line is copied as CopyCell does into the
  // line here whose name matches its crossing name; a crossing name absent
  // here is added when addMissing is set and skipped otherwise. Each returns
  // the index of the target line.
  //
  //   operation             source line   target line   crossing names in
  //   MergeRowFrom          other's row   row           ColumnNames()
  //   MergeRowAsColumnFrom  other's row   column        RowNames()
  //   MergeColumnFrom       other's col   column        RowNames()
  //   MergeColumnAsRowFrom  other's col   row           ColumnNames()
  virtual int MergeRowFrom(const TZelkPrimitiveTable& other, int otherRow, bool addMissing);
  virtual int MergeRowAsColumnFrom(const TZelkPrimitiveTable& other, int otherRow, bool addMissing);
  virtual int MergeColumnFrom(const TZelkPrimitiveTable& other, int otherColumn, bool addMissing);
  virtual int MergeColumnAsRowFrom(const TZelkPrimitiveTable& other, int otherColumn, bool addMissing);

  // Number of available cells in the row / in the column.
  virtual int CountAvailableInRow(int row) const;
  virtual int CountAvailableInColumn(int column) const;

  // Ranked lists (see "Ranking" below).
  //
  // Clears both lists; for each column, in order, where both rows hold a
  // value, appends the first row's cell to firstList and the second row's
  // to secondList; then ranks firstList, then secondList, each by itself (so
  // entry k of the two lists need not share a column afterwards).
  virtual void GetPairedRowCells(int firstRow, int secondRow, TZelkCellList& firstList, TZelkCellList& secondList);

  // Clears list, appends the row's available cells in column order, ranks
  // the list. Allocates nothing beyond the list's own growth.
  virtual void GetRankedRowCells(int row, TZelkCellList& list);

  // Clears list, appends the column's available cells in row order, ranks it.
  virtual void GetRankedColumnCells(int column, TZelkCellList& list);

  // Every cell becomes unavailable; values and auxiliary values stay.
  virtual void ClearAll();

  // Appends the values of the row's (the column's) available cells, in
  // column (row) order, after whatever values already holds.
  virtual void GetRowValues(int row, std::vector<double>& values) const;
  virtual void GetColumnValues(int column, std::vector<double>& values) const;

  // Appends the fields of line to fields, after what it already holds (see
  // "Table text" below). A line always yields at least one field.
  virtual void SplitLine(std::string_view line, std::vector<std::string>& fields) const;

  // Fast access for whole-table loops. These are not virtual and bypass the
  // dispatch above: they see the stored cells only.
  //
  // The value stored at (row, column), available or not; and its
  // availability. No index check: row and column must lie inside the table.
  double FastValue(int row, int column) const {
    return cells.SlotValue(rowSlots[static_cast<std::size_t>(row)], columnSlots[static_cast<std::size_t>(column)]);
  }
  bool FastIsAvailable(int row, int column) const {
    return cells.IsSlotAvailable(rowSlots[static_cast<std::size_t>(row)],
                                 columnSlots[static_cast<std::size_t>(column)]);
  }

  // Row scans for whole-table loops: they see the stored cells, raise the
  // errors that GetValue raises for them, and keep the layout of the
  // storage to the table.
  //
  // Nothing when cell (row, column) holds a value; otherwise throws what
  // GetValue throws for it: EListError for a row outside the table, then for
  // a column outside it, else EInvalidArgument "The cell's value is
  // unavailable.".
  void RequireAvailable(int row, int column) const {
    if (row >= 0 && column >= 0 && static_cast<std::size_t>(row) < rowSlots.size() &&
        static_cast<std::size_t>(column) < columnSlots.size() && FastIsAvailable(row, column)) {
      return;
    }
    ThrowCellError(row, column);
  }

  // The value at (row, column) as GetValue gives it, with the same errors
  // (RequireAvailable, then FastValue).
  double RequireValue(int row, int column) const {
    RequireAvailable(row, column);
    return FastValue(row, column);
  }

  // The first column from firstColumn (0 or more) on whose cell in row holds
  // no value, or -1 when every one holds a value; a whole word of the bitmap
  // is checked at a time. Throws EListError for a row outside the table.
  int FindUnavailableFrom(int row, int firstColumn) const;

  // RequireAvailable for every cell of row from column firstColumn to the
  // last, in column order: the first that holds no value raises.
  void RequireAvailableFrom(int row, int firstColumn) const;

  // Calls visit(column) for every column of row whose cell holds a value, in
  // ascending order, reading the bitmap a word at a time. Throws EListError
  // for a row outside the table.
  template <typename TVisit>
  void ForEachAvailable(int row, TVisit&& visit) const;

  // Copies the row's stored values into values[0 .. ColumnCount()-1] and
  // its availability (1 or 0) into available[...], in column order; either
  // pointer may be null. Throws EListError for a row outside the table.
  void ReadRow(int row, double* values, std::uint8_t* available) const;

  // ReadRow's values from firstColumn on: values[firstColumn ..
  // ColumnCount()-1]; the cells before firstColumn may be left unread (those
  // positions then keep what they held). Throws EListError for a row outside
  // the table.
  void ReadRowFrom(int row, int firstColumn, double* values) const;

  // Every cell of the row becomes available with values[column], for column
  // 0 .. ColumnCount()-1; auxiliary values are kept. Throws EListError for a
  // row outside the table.
  //
  // Threads: on a table whose unavailable cells hold no value of their own
  // (one read from text and since changed by WriteRow alone), several
  // threads may call ReadRow and WriteRow at once for distinct rows, while
  // nothing else runs on the table (TRowStore, "Threads").
  void WriteRow(int row, const double* values);

  // WriteRow of the row that holds fill in every column but the listed ones
  // (ascending, distinct), which hold their values; in time proportional to
  // the listed cells (and the row's bitmap words) when seven in eight cells
  // or more hold fill. The same threads as WriteRow.
  void WriteFilledRow(int row, double fill, std::span<const int> columns, std::span<const double> values);

  // The columns of row whose cell holds a value strictly greater than
  // threshold, ascending, into columns, when that is quick to tell: every
  // cell of the row holds a value, the columns lie in their slots' order, and
  // the row is stored filled with a value not above the threshold (as a
  // pruned similarity row is), so only its few listed cells are looked at.
  // Returns false, with columns unspecified, when it is not; the caller
  // then reads the row. Throws EListError for a row outside the table.
  bool FindColumnsAbove(int row, double threshold, std::vector<int>& columns) const;

  // Bytes held by the cell storage (values, bitmap, auxiliary values and the
  // index maps), not counting the names.
  std::size_t CellStorageBytes() const;

  // Table text. A text is a list of lines; SplitLine cuts a line into fields
  // at the commas outside double quotes:
  //   - a double quote switches between outside and inside quotes and is
  //     never part of a field;
  //   - outside quotes, a comma ends the field, and space, tab, LF, VT, FF and
  //     CR are dropped (bytes from 0x80 up are never blanks);
  //   - every other byte, and every byte inside quotes, belongs to the field;
  //   - the field open at the end of the line is appended even when empty.
  // The first line is the header: its fields after the first (the corner
  // field, ignored) name the columns, through AddColumn. Every further line
  // is a row: field 0 names it, through AddRow; field j >= 1 is the value of
  // column j-1. An empty field leaves the cell unavailable; a number
  // (table/number_text.h, with DecimalSeparator()) makes it available with
  // that value; other text, or a number beyond the range of a double, leaves
  // it unavailable. A row may have fewer fields than columns. A non-empty
  // field beyond the last column throws EListError for the index j-1, while
  // empty ones there are ignored. Errors are those of AddRow and AddColumn
  // for duplicate names; a failed construction releases what it had built.
  // The error raised is always the first in line order (within a row line,
  // a duplicate name comes before a stray field), however many threads read
  // the rows.
  //
  // Ranking: a ranked list runs from the highest value to the lowest, in
  // exactly the order of the ranking quicksort (table/ranking.h), values
  // within kRankingTolerance (0.000001) of each other counting as equal
  // (CompareCellsDescending, table/TZelkCellList.h). The sort is not stable
  // and near-equality is not transitive, so ties come out exactly as its
  // steps leave them: 0.3, 0.3, 0.3 by column ranks as columns 2, 1, 0.

 private:
  friend class TZelkConstCellRef;
  friend class TZelkCellRef;

  // Rows or columns, for the routines that treat both alike.
  enum class TLineKind { kRow, kColumn };

  // Gives this table's rows (or columns) the names of names by position:
  // names replaced, missing lines added, then surplus lines deleted from the
  // end by name; afterLine(i) runs once line i has its name.
  template <typename TAfterLine>
  void AdoptNames(TLineKind kind, const TZelkNameList& names, const TAfterLine& afterLine);

  // The merges: the source line of other (a row or a column) into the target
  // line here of the kind targetKind and the same name.
  int MergeLineFrom(const TZelkPrimitiveTable& other, TLineKind sourceKind, int sourceLine, TLineKind targetKind,
                    bool addMissing);

  void CheckRow(int row) const;
  void CheckColumn(int column) const;

  // For a by-name operation at the names' indexes: a name the table does not
  // hold (index -1; the row before the column) raises the index error of
  // CheckRow or CheckColumn, placed at that name when the table was read
  // from a file. Returns when both were found.
  void CheckNamed(int row, std::string_view rowName, int column, std::string_view columnName) const;

  // Raises the error of reading the value of cell (row, column): the index
  // error of CheckRow, then of CheckColumn, else ThrowUnavailable.
  [[noreturn]] void ThrowCellError(int row, int column) const;

  // Raises EInvalidArgument "The cell's value is unavailable." for the cell
  // at (row, column), after "<file>: row \"<r>\", column \"<c>\": " when the
  // table was read from a file. Every unavailable-cell error of the table and
  // of its handles comes from here.
  [[noreturn]] void ThrowUnavailable(int row, int column) const;

  // ThrowUnavailable for the cell at a slot (a handle's cell), with its row
  // and column found from the slots (-1 for a row or column deleted since).
  [[noreturn]] void ThrowUnavailableAtSlot(std::int32_t physicalRow, std::int32_t physicalColumn) const;
  int AppendRow(std::string_view name);
  void RankCells(TZelkCellList& list) const;
  template <typename TLines>
  void ReadText(const TLines& lines, int threadCount, const TTextSource* source,
                const std::function<bool(int columnCount)>* lowerValuesUnused = nullptr, TReadRowSink* sink = nullptr);

  std::string sourceName;                 // the file the table was read from, for errors; empty when none
  TZelkNameList rowNames;                 // row names, in row order
  TZelkNameList columnNames;              // column names, in column order
  std::vector<std::int32_t> rowSlots;     // physical row of each row, in row order
  std::vector<std::int32_t> columnSlots;  // physical column of each column, in column order
  bool columnSlotsInOrder = true;         // columnSlots[i] == i for every column i
  TRowStore cells;                        // every cell's value, availability and auxiliary value, by slot
};

template <typename TVisit>
void TZelkPrimitiveTable::ForEachAvailable(int row, TVisit&& visit) const {
  CheckRow(row);
  cells.ForEachAvailable(rowSlots[static_cast<std::size_t>(row)], columnSlots, columnSlotsInOrder,
                         std::forward<TVisit>(visit));
}
