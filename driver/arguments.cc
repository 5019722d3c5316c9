/*
 * Turns the texts of the command line into typed run settings and refuses texts that do not
 * convert. ConvertArguments reads its entries by position, sends two of them through the number
 * converters, and derives the graph id and the output paths from the source data path. A converter
 * throws on bad text, so no partly filled TRunArguments reaches the caller. RequireXmlTextInPaths
 * works on the finished result and is a separate step that ConvertArguments does not call.
 */
#include "driver/arguments.h"

#include <optional>

#include "platform/exceptions.h"
#include "platform/message_text.h"
#include "platform/paths.h"
#include "platform/xml_text.h"
#include "table/number_text.h"

namespace {

// Held in 64 bits so that kLargestInt32 + 1 further down does not overflow.
constexpr std::int64_t kSmallestInt32 = -2147483648LL;
constexpr std::int64_t kLargestInt32 = 2147483647LL;

[[noreturn]] void ThrowNotWholeNumber(std::string_view text) {
  throw EConvertError("The neighbour size " + Quoted(text) + " is not a whole number.");
}

int HexDigitValue(char byte) {
  if (byte >= '0' && byte <= '9') return byte - '0';
  if (byte >= 'a' && byte <= 'f') return byte - 'a' + 10;
  if (byte >= 'A' && byte <= 'F') return byte - 'A' + 10;
  return -1;
}

// Length of the hexadecimal prefix at the start of digits, 0 when there is
// none. "0x" is tried before a lone "0" could be taken for a decimal digit.
std::size_t HexPrefixLength(std::string_view digits) {
  if (digits.size() >= 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) return 2;
  if (!digits.empty() && (digits[0] == '$' || digits[0] == 'x' || digits[0] == 'X')) return 1;
  return 0;
}

}  // namespace

double ConvertThreshold(std::string_view text) {
  std::optional<double> value = ParseNumberText(text);
  if (!value) throw EConvertError("The threshold " + Quoted(text) + " is not a real number.");
  return *value;
}

std::int32_t ConvertNeighbourSize(std::string_view text) {
  std::string_view rest = text;
  while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
  bool negative = false;
  if (!rest.empty() && (rest.front() == '+' || rest.front() == '-')) {
    negative = rest.front() == '-';
    rest.remove_prefix(1);
  }

  if (std::size_t prefix = HexPrefixLength(rest); prefix > 0) {
    rest.remove_prefix(prefix);
    if (rest.empty()) ThrowNotWholeNumber(text);
    std::uint64_t pattern = 0;
    // Every byte is still checked once the value is too large, so "$100000000G" is reported as not
    // a whole number rather than as too long.
    for (char byte : rest) {
      int digit = HexDigitValue(byte);
      if (digit < 0) ThrowNotWholeNumber(text);
      // Leading zeros are free; the check keeps the pattern from overflowing.
      if (pattern > 0xFFFFFFFFULL) continue;
      pattern = pattern * 16 + static_cast<std::uint64_t>(digit);
    }
    if (pattern > 0xFFFFFFFFULL) {
      throw EConvertError("The neighbour size " + Quoted(text) + " has more than 32 bits.");
    }
    std::uint32_t bits = static_cast<std::uint32_t>(pattern);
    // Unsigned negation wraps modulo 2^32: 0x10 becomes 0xFFFFFFF0, read as -16, and 0x80000000
    // stays as it is.
    if (negative) bits = 0U - bits;
    return static_cast<std::int32_t>(bits);
  }

  if (rest.empty()) ThrowNotWholeNumber(text);
  std::int64_t magnitude = 0;
  for (char byte : rest) {
    if (byte < '0' || byte > '9') ThrowNotWholeNumber(text);
    // Once beyond every 32-bit value, further digits only keep it beyond.
    if (magnitude <= kLargestInt32 + 1) magnitude = magnitude * 10 + (byte - '0');
  }
  // The loop stops growing magnitude above 2147483648, so it is at most 21474836489 and can be
  // negated. The range test follows the sign because 2147483648 is valid only with a minus.
  std::int64_t value = negative ? -magnitude : magnitude;
  if (value < kSmallestInt32 || value > kLargestInt32) {
    throw EConvertError("The neighbour size " + Quoted(text) + " is outside the range -2147483648 to 2147483647.");
  }
  return static_cast<std::int32_t>(value);
}

bool IsShowFlag(std::string_view text) {
  return text == "show";
}

TRunArguments ConvertArguments(const char* const* arguments) {
  TRunArguments run;
  // The caller must pass six non-null strings; the count is not checked here.
  run.sourceDataPath = arguments[0];
  run.usersSimsPath = arguments[1];
  run.itemsSimsPath = arguments[2];
  run.threshold = ConvertThreshold(arguments[3]);
  run.neighbourSize = ConvertNeighbourSize(arguments[4]);
  run.showIsolatedNodes = IsShowFlag(arguments[5]);
  run.graphId = ChangeFileExt(ExtractFileName(run.sourceDataPath), "");
  run.xmlPath = ChangeFileExt(run.sourceDataPath, ".xml");
  run.pagePath = ChangeFileExt(run.sourceDataPath, ".html");
  run.propertiesPath = ChangeFileExt(run.sourceDataPath, ".prop");
  return run;
}

void RequireXmlTextInPaths(const TRunArguments& run) {
  // Only file names are examined, so bytes in the directory part or in the replaced extension do
  // not matter. The first fault found ends the check.
  for (const std::string& text : {run.graphId, ExtractFileName(run.xmlPath), ExtractFileName(run.propertiesPath)}) {
    if (std::optional<std::string> fault = FindXmlTextFault(text)) {
      throw Exception("The source data path " + QuotedForMessage(run.sourceDataPath) +
                      " cannot name the graph and its files: " + *fault + ".");
    }
  }
}
