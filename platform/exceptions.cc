#include "platform/exceptions.h"

void ThrowListIndexError(std::int64_t index, std::int64_t count) {
  throw EListError("List index out of bounds (" + std::to_string(index) + "); the list holds " +
                   std::to_string(count) + " items.");
}
