#include "platform/exceptions.h"

#include <exception>
#include <new>
#include <string>

#include "gtest/gtest.h"

namespace {

// What rethrowing error with the hint raised: its class, as the first of
// the family's classes (most derived first) that catches it, and message.
std::string Rethrown(const std::exception_ptr& error, const std::string& hint) {
  try {
    RethrowWithHint(error, hint);
  } catch (const EInvalidArgument& e) {
    return std::string("EInvalidArgument: ") + e.what();
  } catch (const EMathError& e) {
    return std::string("EMathError: ") + e.what();
  } catch (const EConvertError& e) {
    return std::string("EConvertError: ") + e.what();
  } catch (const EListError& e) {
    return std::string("EListError: ") + e.what();
  } catch (const EFileError& e) {
    return std::string("EFileError: ") + e.what();
  } catch (const Exception& e) {
    return std::string("Exception: ") + e.what();
  } catch (const std::bad_alloc&) {
    return "std::bad_alloc";
  }
  return "nothing";
}

TEST(RethrowWithHint, KeepsTheClassAndPutsTheHintAfterTheMessage) {
  struct {
    std::exception_ptr error;
    std::string expected;
  } cases[] = {
      {std::make_exception_ptr(EInvalidArgument("r.csv: a.")), "EInvalidArgument: r.csv: a. Do b."},
      {std::make_exception_ptr(EMathError("r.csv: a.")), "EMathError: r.csv: a. Do b."},
      {std::make_exception_ptr(EConvertError("r.csv: a.")), "EConvertError: r.csv: a. Do b."},
      {std::make_exception_ptr(EListError("r.csv: a.")), "EListError: r.csv: a. Do b."},
      {std::make_exception_ptr(EFileError("r.csv: a.")), "EFileError: r.csv: a. Do b."},
      {std::make_exception_ptr(Exception("r.csv: a.")), "Exception: r.csv: a. Do b."},
      // Another family's error goes on as it is.
      {std::make_exception_ptr(std::bad_alloc()), "std::bad_alloc"},
  };
  for (const auto& c : cases) EXPECT_EQ(Rethrown(c.error, "Do b."), c.expected);
}

TEST(RethrowWithHint, LeavesTheMessageAsItIsWithoutAHint) {
  EXPECT_EQ(Rethrown(std::make_exception_ptr(EListError("r.csv: a.")), ""), "EListError: r.csv: a.");
}

}  // namespace
