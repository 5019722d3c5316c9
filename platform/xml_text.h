// What text may go into the XML documents, and how they declare their bytes.
//
// The documents carry names from the input tables and the source data path
// as bytes, unconverted. XML 1.0 allows neither C0 control bytes (other than
// tab, line feed and carriage return) nor, in a document that declares no
// encoding, bytes that are not UTF-8. So:
//   - where the locale's character set is UTF-8 or ASCII, a document declares
//     nothing and every name must be strict UTF-8: no overlong forms, no
//     surrogates, nothing above U+10FFFF, and neither U+FFFE nor U+FFFF;
//   - in any other character set (Shift_JIS, EUC-JP, GBK, ISO-8859-1, ...) a
//     document holding a byte from 0x80 up names that set in its XML
//     declaration, and every name must be text in that set: its bytes must
//     convert from the set (iconv), beside the C0 rule. A set the system
//     cannot convert from leaves the C0 rule alone.
// The character set is read once from the user's locale (LC_CTYPE), as the
// lead-byte rule of platform/multibyte.h is.
#pragma once

#include <optional>
#include <string>
#include <string_view>

// The name an XML declaration gives the locale's character set: the IANA
// name ("Shift_JIS", "EUC-JP", "GBK", "ISO-8859-1"), or empty when the set
// is UTF-8 or ASCII and a document declares no encoding.
const std::string& DocumentEncoding();

// The encoding name for a code set as nl_langinfo(CODESET) reports it:
// empty for "UTF-8" and the names of ASCII ("ANSI_X3.4-1968", "ASCII"), the
// IANA spelling for the sets it knows ("SHIFT_JIS" gives "Shift_JIS"), the
// code set's own name otherwise (IANA names are matched ignoring case).
std::string DocumentEncodingForCodeset(const char* codeset);

// Selects the character set by its code set name, as if the locale had it
// (tests use it); nullptr returns to the locale's.
void SetCodesetForTesting(const char* codeset);

// Why text cannot stand in a well-formed XML document under the rules above,
// or nothing when it can. The reason is a clause such as
//   "it holds the control byte 0x01"
//   "it holds bytes that are not UTF-8 (0xE9)"
//   "it holds bytes that are not text in Shift_JIS (0xE9)"
//   "it holds U+FFFF, which XML does not allow"
// naming the first offending byte or character.
std::optional<std::string> FindXmlTextFault(std::string_view text);

// Whether text is strict UTF-8 as defined above (no overlong forms, no
// surrogates, nothing above U+10FFFF), whatever the locale.
bool IsStrictUtf8(std::string_view text);

// text in double quotes for an error message, with every byte below 0x20,
// 0x7F and every byte that FindXmlTextFault would refuse written as \xHH, so
// the message itself stays readable.
std::string QuotedForMessage(std::string_view text);
