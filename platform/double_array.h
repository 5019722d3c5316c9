// TDoubleArray: a growable array of doubles whose every element access checks
// its index.
#pragma once

#include <initializer_list>
#include <vector>

class TDoubleArray {
 public:
  TDoubleArray() = default;
  TDoubleArray(std::initializer_list<double> initial) : values(initial) {}

  // Number of elements.
  int Count() const { return static_cast<int>(values.size()); }

  // Changes the number of elements; new ones are 0.0, surplus ones are
  // dropped from the end. Throws EListError "List count out of bounds
  // (<count>)." for a negative count and leaves the array unchanged.
  void SetCount(int count);

  // Appends one element at the end.
  void Append(double value) { values.push_back(value); }

  // Removes every element.
  void Clear() { values.clear(); }

  // The element at index. Throws EListError "List index out of bounds
  // (<index>); the list holds <count> items." for an index outside
  // 0 .. Count()-1.
  double& operator[](int index);
  double operator[](int index) const;

  // Every element, in order (for comparing whole arrays).
  const std::vector<double>& Values() const { return values; }

 private:
  std::vector<double> values;  // the elements, index 0 first
};
