#include "platform/exceptions.h"

void ThrowListIndexError(std::int64_t index, std::int64_t count) {
  throw EListError("List index out of bounds (" + std::to_string(index) + "); the list holds " + std::to_string(count) +
                   " items.");
}

void RethrowWithPlace(std::exception_ptr error, const std::string& place) {
  if (place.empty()) std::rethrow_exception(error);
  // The most derived classes first, so each error keeps its own class.
  try {
    std::rethrow_exception(error);
  } catch (const EInvalidArgument& e) {
    throw EInvalidArgument(place + e.what());
  } catch (const EMathError& e) {
    throw EMathError(place + e.what());
  } catch (const EConvertError& e) {
    throw EConvertError(place + e.what());
  } catch (const EListError& e) {
    throw EListError(place + e.what());
  } catch (const EFileError& e) {
    throw EFileError(place + e.what());
  } catch (const Exception& e) {
    throw Exception(place + e.what());
  }
}
