// The lead-byte test of the system's multibyte code page.
//
// Names and paths are bytes in the code page of the user's locale (LC_CTYPE).
// In a double-byte code page such as Shift_JIS, a lead byte starts a
// two-byte character whose second byte may look like an ASCII delimiter
// (a backslash, a comma); code that scans for delimiters steps over such
// pairs. Single-byte and UTF-8 locales have no lead bytes here: a UTF-8
// continuation byte is never an ASCII byte, so no delimiter can hide in a
// character, and a malformed sequence must not swallow the delimiter after it.
#pragma once

enum class TLeadByteRule {
  kNone,        // single-byte and UTF-8 code pages: no byte is a lead byte
  kShiftJis,    // Shift_JIS / code page 932: 0x81-0x9F and 0xE0-0xFC
  kDoubleByte,  // other double-byte code pages (GBK, Big5, EUC-KR): 0x81-0xFE
};

// True when byte starts a two-byte character under the rule in force.
bool IsLeadByte(unsigned char byte);

// The rule in force: the one set by SetLeadByteRule, otherwise the one of the
// user's locale, read once.
TLeadByteRule CurrentLeadByteRule();

// Selects the rule explicitly (tests use it for the double-byte paths).
void SetLeadByteRule(TLeadByteRule rule);

// Returns to the rule of the user's locale.
void ResetLeadByteRule();

// The rule for a code set name as nl_langinfo(CODESET) reports it
// ("SHIFT_JIS", "UTF-8", "GBK", ...).
TLeadByteRule LeadByteRuleForCodeset(const char* codeset);
