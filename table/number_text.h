// Conversion of a table's value field to a number.
//
// The number syntax of table text, independent of the C library's global
// locale:
//
//   blanks  [+|-]  digits  [separator digits]  [(E|e) [+|-] digits]  blanks
//
// where the separator is a full stop in every locale, and the decimal
// separator of the user's locale (platform/decimal_separator.h) as well when
// that is another byte, so the same files read the same everywhere;
// - blanks are spaces (0x20) only; a tab anywhere makes the text no number;
// - the integer and the fraction digits may each be absent, but not both
//   together with the separator: "1.", ".5" and a lone "." (the number 0)
//   are numbers, "", "+" and "-" are not;
// - an E with no digits after it is the exponent 0, so "1e" and "1e+" are 1;
// - exponent digits are taken only while the exponent read so far is below
//   500: "1e500" is read (and is out of range), while in "1e5000" the last
//   digit is left over and the text is no number;
// - no thousands separators, hexadecimal forms, infinities or NaNs.
//
// The value is the integer of all the digits times ten to the power of the
// exponent minus the number of fraction digits, negated after a minus sign,
// rounded correctly to the nearest double (ties to even). A value beyond the
// range of a double (one that would round to infinity) is no number; a value
// too small for a double becomes the nearest subnormal or a zero of the
// value's sign, and is a number.
#pragma once

#include <optional>
#include <string_view>

// The value of text by the syntax above with DecimalSeparator() beside the
// full stop, or nullopt when text is not a number.
std::optional<double> ParseNumberText(std::string_view text);

// The same with an explicit decimal separator beside the full stop.
std::optional<double> ParseNumberText(std::string_view text, char decimalSeparator);
