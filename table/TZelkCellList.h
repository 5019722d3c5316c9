// Handles to a table's own cells, and the ranked cell list made of them.
//
// A TZelkPrimitiveTable stores its cells in arrays by slot (values, an
// availability bitmap and a sparse map of auxiliary values; see
// table/row_store.h), so there is no cell object to point at.
// Instead GetCell and the ranked lists hand out small handles that name a
// cell by the table and the cell's physical slot. Reading through a handle
// reads the table; writing through it (SetValue, SetAvailable, SetAuxValue,
// Assign) changes the table's cell, exactly as a pointer to the cell would.
//
// Ownership and validity: the table owns every cell; a handle owns nothing,
// and copying or dropping handles (or a whole list) changes nothing in the
// table. A handle stays valid, and keeps naming the same cell, while that
// cell's row and column exist: other rows and columns may be added or
// deleted meanwhile, since a cell's physical slot never moves. Once its row
// or column is deleted (or the table destroyed) the handle is dangling; the
// slot may later be reused by a new row or column, and using such a handle is
// a caller's error, as using a released cell would be.
//
//   TZelkCellList list;
//   table.GetRankedRowCells(row, list);               // highest value first
//   for (std::size_t k = keep; k < list.size(); ++k)
//     list[k].SetValue(-1.0);                         // changes the table
#pragma once

#include <cstdint>
#include <vector>

class TZelkCell;
class TZelkPrimitiveTable;

// A read-only handle to one cell of a table.
class TZelkConstCellRef {
 public:
  // The value. Throws EInvalidArgument "The cell's value is unavailable."
  // when the cell is unavailable.
  double GetValue() const;

  // True when the cell holds a value.
  bool IsAvailable() const;

  // The auxiliary value (-1.0 until set).
  double GetAuxValue() const;

  // The stored value whether or not it is available.
  double RawValue() const;

  // True when both handles name the same cell of the same table.
  bool operator==(const TZelkConstCellRef& other) const {
    return table == other.table && physicalRow == other.physicalRow && physicalColumn == other.physicalColumn;
  }

 protected:
  friend class TZelkPrimitiveTable;
  TZelkConstCellRef(const TZelkPrimitiveTable* owner, std::int32_t row, std::int32_t column)
      : table(owner), physicalRow(row), physicalColumn(column) {}

  const TZelkPrimitiveTable* table;  // the owner of the cell
  std::int32_t physicalRow;          // the cell's row slot in the table's storage
  std::int32_t physicalColumn;       // the cell's column slot in the table's storage
};

// A handle through which the cell can also be changed. Made only from a
// non-const table.
class TZelkCellRef : public TZelkConstCellRef {
 public:
  // Stores value and makes the cell available; the auxiliary value is kept.
  void SetValue(double value) const;

  // Sets availability; the value stays in place.
  void SetAvailable(bool available) const;

  // Sets the auxiliary value.
  void SetAuxValue(double auxValue) const;

  // Copies availability, value and auxiliary value from other. Assigning a
  // cell to itself changes nothing.
  void Assign(const TZelkCell& other) const;
  void Assign(const TZelkConstCellRef& other) const;

 private:
  friend class TZelkPrimitiveTable;
  TZelkCellRef(TZelkPrimitiveTable* owner, std::int32_t row, std::int32_t column);

  TZelkPrimitiveTable& MutableTable() const;
};

// The cell list of the ranked and paired row and column operations: handles
// to the table's cells. The caller makes and owns the list; the operations
// clear it before they fill it.
using TZelkCellList = std::vector<TZelkCellRef>;

// The ranking comparator on cells: CompareRanked (table/ranking.h) of their
// values, 0 when they lie within kRankingTolerance of each other, otherwise
// -1 when first's value is greater than or equal to second's and 1 when it
// is smaller. Negative means first goes before second. Reads both values with
// GetValue, first then second, so an unavailable cell throws
// EInvalidArgument.
int CompareCellsDescending(const TZelkConstCellRef& first, const TZelkConstCellRef& second);
