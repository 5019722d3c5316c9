// TZelkCell: one number of a table that may be unavailable (a missing value).
//
// A cell holds a value, whether that value is available, and a second number,
// the auxiliary value, that table operations never read but copy along with
// the cell. A cell made without arguments is unavailable, with value 0.0 and
// auxiliary value -1.0.
//
// A table does not keep a TZelkCell object per stored cell: it keeps its
// cells in arrays by slot (table/row_store.h) and hands them out as
// TZelkCellRef handles (table/TZelkCellList.h), which offer the same
// operations. TZelkCell is the
// stand-alone form: a cell a caller makes, copies out of a table, or hands to
// a table with PutCell.
//
// Every operation is virtual, so a derived class can replace any of them.
#pragma once

class TZelkConstCellRef;

class TZelkCell {
 public:
  // Stores value and makes the cell available; the auxiliary value is kept.
  virtual void SetValue(double newValue);

  // The value. Throws EInvalidArgument "The cell's value is unavailable."
  // when the cell is unavailable.
  virtual double GetValue() const;

  // True when the cell holds a value.
  virtual bool IsAvailable() const;

  // Sets availability; the value stays in place, so making a cleared cell
  // available again brings its old value back.
  virtual void SetAvailable(bool isAvailable);

  // The auxiliary value (-1.0 until set).
  virtual double GetAuxValue() const;

  // Sets the auxiliary value.
  virtual void SetAuxValue(double newAuxValue);

  // Unavailable, value 0.0, auxiliary value -1.0.
  TZelkCell();

  // Available with value, auxiliary value -1.0.
  explicit TZelkCell(double initialValue);

  // A copy of other, made by Assign.
  TZelkCell(const TZelkCell& other);

  // A copy of a table's cell: its availability, value and auxiliary value.
  explicit TZelkCell(const TZelkConstCellRef& other);

  // Copies availability, value and auxiliary value from other.
  virtual void Assign(const TZelkCell& other);

  // Copies availability, value and auxiliary value from a table's cell.
  virtual void Assign(const TZelkConstCellRef& other);

  TZelkCell& operator=(const TZelkCell& other);
  virtual ~TZelkCell() = default;

  // The stored value whether or not it is available (what Assign copies).
  double RawValue() const { return value; }

 protected:
  friend class TZelkCellRef;  // Assign from a stand-alone cell copies its fields

  double value = 0.0;      // the number; meaningful only while available
  bool available = false;  // true when the cell holds a value
  double auxValue = -1.0;  // carried with the cell, never read by the table
};
