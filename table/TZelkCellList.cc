#include "table/TZelkCellList.h"

#include "table/TZelkCell.h"
#include "table/TZelkPrimitiveTable.h"
#include "table/ranking.h"

double TZelkConstCellRef::GetValue() const {
  if (!IsAvailable()) table->ThrowUnavailableAtSlot(physicalRow, physicalColumn);
  return RawValue();
}

bool TZelkConstCellRef::IsAvailable() const {
  return table->cells.IsSlotAvailable(physicalRow, physicalColumn);
}

double TZelkConstCellRef::GetAuxValue() const {
  return table->cells.SlotAuxValue(physicalRow, physicalColumn);
}

double TZelkConstCellRef::RawValue() const {
  return table->cells.SlotValue(physicalRow, physicalColumn);
}

TZelkCellRef::TZelkCellRef(TZelkPrimitiveTable* owner, std::int32_t row, std::int32_t column)
    : TZelkConstCellRef(owner, row, column) {}

// The handle was made from a non-const table (see the constructor), so
// writing through it is writing to that table.
TZelkPrimitiveTable& TZelkCellRef::MutableTable() const {
  return const_cast<TZelkPrimitiveTable&>(*table);
}

void TZelkCellRef::SetValue(double value) const {
  MutableTable().cells.SetSlotValue(physicalRow, physicalColumn, value);
}

void TZelkCellRef::SetAvailable(bool available) const {
  MutableTable().cells.SetSlotAvailable(physicalRow, physicalColumn, available);
}

void TZelkCellRef::SetAuxValue(double auxValue) const {
  MutableTable().cells.SetSlotAuxValue(physicalRow, physicalColumn, auxValue);
}

void TZelkCellRef::Assign(const TZelkCell& other) const {
  TZelkPrimitiveTable& owner = MutableTable();
  owner.cells.SetSlotState(physicalRow, physicalColumn, other.value, other.available);
  owner.cells.SetSlotAuxValue(physicalRow, physicalColumn, other.auxValue);
}

void TZelkCellRef::Assign(const TZelkConstCellRef& other) const {
  if (other == *this) return;
  // Read everything first: other may live in the same table.
  double value = other.RawValue();
  bool available = other.IsAvailable();
  double auxValue = other.GetAuxValue();
  TZelkPrimitiveTable& owner = MutableTable();
  owner.cells.SetSlotState(physicalRow, physicalColumn, value, available);
  owner.cells.SetSlotAuxValue(physicalRow, physicalColumn, auxValue);
}

int CompareCellsDescending(const TZelkConstCellRef& first, const TZelkConstCellRef& second) {
  double firstValue = first.GetValue();
  return CompareRanked(firstValue, second.GetValue());
}
