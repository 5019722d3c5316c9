// The pieces that error messages of all three programs share, so that each
// is written one way: where in a file a fault was found, a text in double
// quotation marks, and a byte value.
//
// A whole message reads, for example,
//   ratings.csv: line 3: the value "x" is not a finite number
//   doc.xml: line 7, column 12: not well-formed (invalid token)
//   names.csv: line 2: the name holds the control byte 0x7F
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// "FILE: line N: ", the place that starts a message about line N (counted
// from 1) of the file named `file`.
std::string AtLine(std::string_view file, std::uint64_t line);

// "FILE: line N, column C: ", for a fault that a parser places to the column
// (counted from 1).
std::string AtLineAndColumn(std::string_view file, std::uint64_t line, std::uint64_t column);

// text between double quotation marks, byte for byte. For a text that may
// hold control bytes or bytes that are not UTF-8, QuotedForMessage
// (platform/xml_text.h) writes those as \xHH instead.
std::string Quoted(std::string_view text);

// The byte as "0x" and two capital hexadecimal digits: "0xE9", "0x7F".
std::string Hex(unsigned char byte);
