// The scanner behind ParseNumberText (table/number_text.h), shared with the
// table text reader, which runs it in place on the bytes of a line.
//
// ScanNumber reads the longest prefix of [begin, end) that has the form
//   [+|-] digits [separator digits] [(E|e) [+|-] digits]
// where the separator is a full stop or the caller's separator byte, under
// the rules of table/number_text.h (no blanks: the caller skips them)
// and reports where it stopped and whether that prefix is a number. Only
// when the whole text was consumed is the verdict the verdict on the text.
#pragma once

#include <cstdint>

// Powers of ten that doubles hold exactly.
inline constexpr double kExactPowersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                               1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
inline constexpr std::uint64_t kLargestExactMantissa = std::uint64_t{1} << 53;

struct TNumberScan {
  const char* stop;  // just past the last byte that belongs to the number syntax
  bool isNumber;     // false for no digit and no separator, or a value out of range
  double value;      // the value when isNumber
};

// Whether byte c separates a number's integer digits from its fraction: a
// full stop always, and the caller's separator (-1 for none) as well.
inline bool IsDecimalSeparator(char c, int separator) {
  return c == '.' || static_cast<unsigned char>(c) == separator;
}

// Converts the digits of a scan that the fast path cannot take (more than 19
// significant digits, a mantissa above 2^53 or a power of ten beyond 10^22)
// through std::from_chars. The digits are [integerBegin, integerEnd) and
// [fractionBegin, fractionEnd); exponent is the written exponent.
bool ConvertDigitsSlowly(const char* integerBegin, const char* integerEnd, const char* fractionBegin,
                         const char* fractionEnd, std::int64_t exponent, bool negative, double& value);

// Scans the number at begin. separator is the decimal separator's byte, or
// -1 when no byte but the full stop may act as one (the reader passes -1
// when the separator is the comma, which always ends a field outside
// quotes).
inline TNumberScan ScanNumber(const char* begin, const char* end, int separator) {
  const char* s = begin;
  bool negative = false;
  if (s < end && (*s == '+' || *s == '-')) {
    negative = *s == '-';
    ++s;
  }
  std::uint64_t mantissa = 0;
  int significantDigits = 0;  // digits in mantissa after leading zeros
  bool tooManyDigits = false;
  const char* integerBegin = s;
  while (s < end && static_cast<unsigned char>(*s - '0') <= 9) {
    unsigned digit = static_cast<unsigned char>(*s - '0');
    if (significantDigits < 19) {
      mantissa = mantissa * 10 + digit;
      if (mantissa != 0) ++significantDigits;
    } else {
      tooManyDigits = true;
    }
    ++s;
  }
  const char* integerEnd = s;
  const char* fractionBegin = s;
  const char* fractionEnd = s;
  bool hasSeparator = false;
  if (s < end && IsDecimalSeparator(*s, separator)) {
    hasSeparator = true;
    ++s;
    fractionBegin = s;
    while (s < end && static_cast<unsigned char>(*s - '0') <= 9) {
      unsigned digit = static_cast<unsigned char>(*s - '0');
      if (significantDigits < 19) {
        mantissa = mantissa * 10 + digit;
        if (mantissa != 0) ++significantDigits;
      } else {
        tooManyDigits = true;
      }
      ++s;
    }
    fractionEnd = s;
  }
  if (integerBegin == integerEnd && !hasSeparator) return {s, false, 0.0};

  std::int64_t exponent = 0;
  if (s < end && (*s == 'e' || *s == 'E')) {
    ++s;
    bool negativeExponent = false;
    if (s < end && (*s == '+' || *s == '-')) {
      negativeExponent = *s == '-';
      ++s;
    }
    // A digit is taken only while the exponent so far is below 500; a digit
    // left over stops the scan before it.
    while (s < end && static_cast<unsigned char>(*s - '0') <= 9 && exponent < 500) {
      exponent = exponent * 10 + (*s - '0');
      ++s;
    }
    if (negativeExponent) exponent = -exponent;
  }

  // Digits dropped from the mantissa make it inexact; so does a fraction
  // digit counted after the nineteenth significant one.
  std::int64_t powerOfTen = exponent - (fractionEnd - fractionBegin);
  if (!tooManyDigits) {
    if (mantissa == 0) return {s, true, negative ? -0.0 : 0.0};
    if (mantissa <= kLargestExactMantissa && powerOfTen >= -22 && powerOfTen <= 22) {
      // Both operands are exact doubles, so one IEEE operation rounds the
      // true quotient or product correctly.
      double value = static_cast<double>(mantissa);
      value = powerOfTen >= 0 ? value * kExactPowersOfTen[powerOfTen] : value / kExactPowersOfTen[-powerOfTen];
      return {s, true, negative ? -value : value};
    }
  }
  double value = 0.0;
  bool inRange = ConvertDigitsSlowly(integerBegin, integerEnd, fractionBegin, fractionEnd, exponent, negative, value);
  return {s, inRange, value};
}

// What ScanPlainDecimalParts read: the value is exactly
// mantissa / 10^fractionDigits, negated when negative.
struct TPlainDecimal {
  std::uint64_t mantissa;  // the digits as one integer, at most 2^53
  int fractionDigits;      // digits after the separator, 0 to 19
  bool negative;           // a minus was written (so "-0" is -0.0)
};

// The common field of similarity files, read in one tight pass: an optional
// minus, digits, and optionally the separator and more digits, 1 to 19 digits
// in all, whose integer is at most 2^53, ending at a comma or at end. Sets
// parts, moves p past the field and returns true; returns false, touching
// neither, for anything else, which ScanNumber then reads. separator is as
// for ScanNumber. A caller that keeps the digits spends no division.
inline bool ScanPlainDecimalParts(const char*& p, const char* end, int separator, TPlainDecimal& parts) {
  const char* s = p;
  const bool negative = s < end && *s == '-';
  if (negative) ++s;
  std::uint64_t mantissa = 0;  // wraps for more than 19 digits, which are refused below
  const char* integerBegin = s;
  while (s < end && static_cast<unsigned char>(*s - '0') <= 9) {
    mantissa = mantissa * 10 + static_cast<unsigned char>(*s - '0');
    ++s;
  }
  std::ptrdiff_t digits = s - integerBegin;
  std::ptrdiff_t fractionDigits = 0;
  if (s < end && IsDecimalSeparator(*s, separator)) {
    const char* fractionBegin = ++s;
    while (s < end && static_cast<unsigned char>(*s - '0') <= 9) {
      mantissa = mantissa * 10 + static_cast<unsigned char>(*s - '0');
      ++s;
    }
    fractionDigits = s - fractionBegin;
    digits += fractionDigits;
  }
  if (digits == 0 || digits > 19 || mantissa > kLargestExactMantissa || (s != end && *s != ',')) {
    return false;
  }
  parts = {mantissa, static_cast<int>(fractionDigits), negative};
  p = s;
  return true;
}

// The value of a plain decimal's parts. At most 19 fraction digits and a
// mantissa of at most 2^53: both operands are exact, so the one division
// rounds correctly.
inline double PlainDecimalValue(const TPlainDecimal& parts) {
  const double magnitude = static_cast<double>(parts.mantissa) / kExactPowersOfTen[parts.fractionDigits];
  return parts.negative ? -magnitude : magnitude;
}

// ScanPlainDecimalParts with the field's value, set in value.
inline bool ScanPlainDecimal(const char*& p, const char* end, int separator, double& value) {
  TPlainDecimal parts;
  if (!ScanPlainDecimalParts(p, end, separator, parts)) return false;
  value = PlainDecimalValue(parts);
  return true;
}
