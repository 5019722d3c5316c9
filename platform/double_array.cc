#include "platform/double_array.h"

#include <string>

#include "platform/exceptions.h"

void TDoubleArray::SetCount(int count) {
  if (count < 0) throw EListError("List count out of bounds (" + std::to_string(count) + ").");
  values.resize(static_cast<std::size_t>(count), 0.0);
}

double& TDoubleArray::operator[](int index) {
  if (index < 0 || index >= Count()) ThrowListIndexError(index, Count());
  return values[static_cast<std::size_t>(index)];
}

double TDoubleArray::operator[](int index) const {
  if (index < 0 || index >= Count()) ThrowListIndexError(index, Count());
  return values[static_cast<std::size_t>(index)];
}
