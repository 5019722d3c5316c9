#include "table/number_text.h"

#include <charconv>
#include <string>
#include <system_error>

#include "platform/decimal_separator.h"
#include "table/number_scan.h"

bool ConvertDigitsSlowly(const char* integerBegin, const char* integerEnd, const char* fractionBegin,
                         const char* fractionEnd, std::int64_t exponent, bool negative, double& value) {
  const double zero = negative ? -0.0 : 0.0;
  // The significant digits, without leading or trailing zeros, and the power
  // of ten of the last one.
  std::string digits;
  digits.reserve(static_cast<std::size_t>((integerEnd - integerBegin) + (fractionEnd - fractionBegin)) + 24);
  for (const char* p = integerBegin; p < integerEnd; ++p) {
    if (!digits.empty() || *p != '0') digits.push_back(*p);
  }
  for (const char* p = fractionBegin; p < fractionEnd; ++p) {
    if (!digits.empty() || *p != '0') digits.push_back(*p);
  }
  std::int64_t powerOfTen = exponent - (fractionEnd - fractionBegin);
  while (!digits.empty() && digits.back() == '0') {
    digits.pop_back();
    ++powerOfTen;
  }
  if (digits.empty()) {
    value = zero;
    return true;
  }
  // The power of ten of the first digit settles the far cases before the
  // exponent is written out: DBL_MAX is below 1e309, and anything below
  // 1e-400 lies under half the smallest subnormal (about 2.5e-324).
  std::int64_t leadingPower = powerOfTen + static_cast<std::int64_t>(digits.size()) - 1;
  if (leadingPower > 309) return false;
  if (leadingPower < -400) {
    value = zero;
    return true;
  }
  char exponentText[24];
  exponentText[0] = 'e';
  std::to_chars_result written = std::to_chars(exponentText + 1, exponentText + sizeof exponentText, powerOfTen);
  digits.append(exponentText, written.ptr);

  double magnitude = 0.0;
  std::from_chars_result read = std::from_chars(digits.data(), digits.data() + digits.size(), magnitude);
  if (read.ec == std::errc::result_out_of_range) {
    // from_chars reports both ends of the range alike, leaving magnitude
    // unset. Past the top the text is no number; below the smallest
    // subnormal the correctly rounded value is zero.
    if (leadingPower > 0) return false;
    value = zero;
    return true;
  }
  value = negative ? -magnitude : magnitude;
  return true;
}

std::optional<double> ParseNumberText(std::string_view text, char decimalSeparator) {
  const char* p = text.data();
  const char* end = p + text.size();
  while (p < end && *p == ' ') ++p;
  TNumberScan scan = ScanNumber(p, end, static_cast<unsigned char>(decimalSeparator));
  p = scan.stop;
  while (p < end && *p == ' ') ++p;
  if (p != end || !scan.isNumber) return std::nullopt;
  return scan.value;
}

std::optional<double> ParseNumberText(std::string_view text) {
  return ParseNumberText(text, DecimalSeparator());
}
