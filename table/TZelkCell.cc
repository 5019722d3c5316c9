#include "table/TZelkCell.h"

#include "platform/exceptions.h"
#include "table/TZelkCellList.h"

void TZelkCell::SetValue(double newValue) {
  value = newValue;
  available = true;
}

double TZelkCell::GetValue() const {
  if (!available) throw EInvalidArgument("The cell's value is unavailable.");
  return value;
}

bool TZelkCell::IsAvailable() const {
  return available;
}

void TZelkCell::SetAvailable(bool isAvailable) {
  available = isAvailable;
}

double TZelkCell::GetAuxValue() const {
  return auxValue;
}

void TZelkCell::SetAuxValue(double newAuxValue) {
  auxValue = newAuxValue;
}

TZelkCell::TZelkCell() = default;

TZelkCell::TZelkCell(double initialValue) : value(initialValue), available(true) {}

TZelkCell::TZelkCell(const TZelkCell& other) {
  Assign(other);
}

TZelkCell::TZelkCell(const TZelkConstCellRef& other) {
  Assign(other);
}

void TZelkCell::Assign(const TZelkCell& other) {
  available = other.available;
  value = other.value;
  auxValue = other.auxValue;
}

void TZelkCell::Assign(const TZelkConstCellRef& other) {
  available = other.IsAvailable();
  value = other.RawValue();
  auxValue = other.GetAuxValue();
}

TZelkCell& TZelkCell::operator=(const TZelkCell& other) {
  Assign(other);
  return *this;
}
