#include "platform/exceptions.h"

void ThrowListIndexError(std::int64_t index, std::int64_t count) {
  throw EListError("List index out of bounds (" + std::to_string(index) + "); the list holds " + std::to_string(count) +
                   " items.");
}

namespace {

// Rethrows error with its message made by message from the old one, as the
// same class of this family; an error of another family is rethrown as it is.
template <typename TMessage>
[[noreturn]] void RethrowWithMessage(std::exception_ptr error, const TMessage& message) {
  // The most derived classes first, so each error keeps its own class.
  try {
    std::rethrow_exception(error);
  } catch (const EInvalidArgument& e) {
    throw EInvalidArgument(message(e.what()));
  } catch (const EMathError& e) {
    throw EMathError(message(e.what()));
  } catch (const EConvertError& e) {
    throw EConvertError(message(e.what()));
  } catch (const EListError& e) {
    throw EListError(message(e.what()));
  } catch (const EFileError& e) {
    throw EFileError(message(e.what()));
  } catch (const Exception& e) {
    throw Exception(message(e.what()));
  }
}

}  // namespace

void RethrowWithPlace(std::exception_ptr error, const std::string& place) {
  if (place.empty()) std::rethrow_exception(error);
  RethrowWithMessage(error, [&](const char* text) { return place + text; });
}

void RethrowWithHint(std::exception_ptr error, const std::string& hint) {
  if (hint.empty()) std::rethrow_exception(error);
  RethrowWithMessage(error, [&](const char* text) { return std::string(text) + " " + hint; });
}
