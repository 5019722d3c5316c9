// The command line of nodeloom: six positional arguments and what the run
// derives from them before it reads anything.
//
//   nodeloom sourcedata userssims itemssims threshold neighborssize showisolatednodes
//
// ConvertArguments turns the six texts into a TRunArguments: the threshold
// and the neighbour size as numbers, the show flag, and the graph id and the
// three output paths derived from the source data path. Each conversion
// throws EConvertError with a message that quotes the offending text.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// What one run works with, derived from its six arguments.
struct TRunArguments {
  std::string sourceDataPath;      // argument 1, as typed
  std::string usersSimsPath;       // argument 2, as typed
  std::string itemsSimsPath;       // argument 3, as typed
  double threshold = 0.0;          // argument 4: similarities must lie strictly above it
  std::int32_t neighbourSize = 0;  // argument 5: neighbours kept per node, 0 or less for all
  bool showIsolatedNodes = false;  // argument 6 is exactly "show"
  std::string graphId;             // file name of sourcedata without its extension
  std::string xmlPath;             // sourcedata with the extension ".xml"
  std::string pagePath;            // sourcedata with the extension ".html"
  std::string propertiesPath;      // sourcedata with the extension ".prop"
};

// Converts the six arguments (program name excluded), in this order: the
// threshold, then the neighbour size, then the show flag and the paths.
// Throws EConvertError from ConvertThreshold or ConvertNeighbourSize.
TRunArguments ConvertArguments(const char* const* arguments);

// The threshold by the table text's number syntax (optional spaces, sign,
// digits with the locale's decimal separator, exponent, spaces). Throws
// EConvertError "The threshold \"<text>\" is not a real number." otherwise.
double ConvertThreshold(std::string_view text);

// The neighbour size as a signed 32-bit whole number:
//   - leading spaces, then at most one sign (+ or -), then either decimal
//     digits or a hexadecimal prefix ("$", "x", "X", "0x", "0X") and
//     hexadecimal digits (either letter case); nothing may follow the digits;
//   - a decimal value must lie in -2147483648 .. 2147483647;
//   - hexadecimal digits give a 32-bit pattern read as two's complement, so
//     "$FFFFFFFF" is -1 and "$80000000" is -2147483648; a sign in front
//     negates that value, so "-$10" is -16 (and "-$80000000" wraps to itself).
// Throws EConvertError "The neighbour size \"<text>\" is not a whole number."
// for text of any other form, "The neighbour size \"<text>\" is outside the
// range -2147483648 to 2147483647." for a decimal value beyond it, and "The
// neighbour size \"<text>\" has more than 32 bits." for hexadecimal digits
// of a value above FFFFFFFF.
std::int32_t ConvertNeighbourSize(std::string_view text);

// True exactly when text is the four bytes "show"; Show, SHOW and "show "
// give false.
bool IsShowFlag(std::string_view text);

// Refuses a source data path whose file name would put into the document
// or the page (as the graph id or the names of the document and the
// properties) text that well-formed XML cannot hold (platform/xml_text.h).
// Throws Exception
//   The source data path "<path>" cannot name the graph and its files: <reason>.
// with the path quoted as QuotedForMessage quotes it.
void RequireXmlTextInPaths(const TRunArguments& run);
