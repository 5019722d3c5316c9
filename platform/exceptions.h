// The one exception family of Nodeloom.
//
// Every failure that ends a run is one of these, thrown where the fault is
// found and caught once, at the top of main. Each carries a complete message
// that names what failed and where.
//
//   Exception          a named thing is missing or duplicated, a file fails
//   ├─ EMathError      a value cannot be used in arithmetic
//   │  └─ EInvalidArgument  reading a cell that holds no value
//   ├─ EConvertError   text that is not a number of the expected form
//   ├─ EListError      an index outside a list
//   └─ EFileError      a file that cannot be opened, read or written
#pragma once

#include <cstdint>
#include <exception>
#include <stdexcept>
#include <string>

class Exception : public std::runtime_error {
 public:
  explicit Exception(const std::string& message) : std::runtime_error(message) {}
  // The message text, as what() gives it.
  std::string Message() const { return what(); }
};

class EMathError : public Exception {
 public:
  using Exception::Exception;
};

class EInvalidArgument : public EMathError {
 public:
  using EMathError::EMathError;
};

class EConvertError : public Exception {
 public:
  using Exception::Exception;
};

class EListError : public Exception {
 public:
  using Exception::Exception;
};

class EFileError : public Exception {
 public:
  using Exception::Exception;
};

// Rethrows error with place (such as "ratings.csv: line 12: ") in front of
// its message, as the same class of this family; an error of another family
// (std::bad_alloc) is rethrown as it is, and so is every error when place is
// empty.
[[noreturn]] void RethrowWithPlace(std::exception_ptr error, const std::string& place);

// Rethrows error with hint (what to do about a common cause of the error)
// after its message, joined by a blank, as the same class of this family; an
// error of another family is rethrown as it is, and so is every error when
// hint is empty.
[[noreturn]] void RethrowWithHint(std::exception_ptr error, const std::string& hint);

// Throws EListError "List index out of bounds (<index>); the list holds
// <count> items." for an index outside 0 .. count-1.
[[noreturn]] void ThrowListIndexError(std::int64_t index, std::int64_t count);
