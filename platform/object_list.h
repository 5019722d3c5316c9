// TObjectList: an ordered list of references to objects it does not own.
//
// The list only keeps the pointers: appending, clearing or destroying the
// list never creates, copies or destroys an object.
#pragma once

#include <vector>

#include "platform/exceptions.h"

class TObjectList {
 public:
  // Number of references.
  int Count() const { return static_cast<int>(items.size()); }

  // Appends a reference (which may be null).
  void Add(void* object) { items.push_back(object); }

  // The reference at index. Throws EListError "List index out of bounds
  // (<index>); the list holds <count> items." for an index outside
  // 0 .. Count()-1.
  void* Item(int index) const {
    if (index < 0 || index >= Count()) ThrowListIndexError(index, Count());
    return items[static_cast<std::size_t>(index)];
  }

  // Removes every reference; the objects are left alone.
  void Clear() { items.clear(); }

 private:
  std::vector<void*> items;  // the references, in order
};
