// The field rules of table text (TZelkPrimitiveTable::SplitLine), one
// field at a time, for every reader of comma-separated lines: a double
// quote switches between outside and inside quotes and is never part of a
// field; outside quotes a comma ends the field and blanks are dropped.
#pragma once

#include <string>

namespace table_fields {

// Space, tab, LF, VT, FF and CR: the bytes dropped outside quotes.
inline bool IsBlank(char c) {
  return c == ' ' || (c >= '\t' && c <= '\r');
}

// Reads one field of a line by the rules, starting at p; leaves the field's
// bytes in field and returns where it ended: at the comma that closes it,
// or at end.
inline const char* ReadField(const char* p, const char* end, std::string& field) {
  field.clear();
  bool quoted = false;
  for (; p < end; ++p) {
    char c = *p;
    if (c == '"') {
      quoted = !quoted;
      continue;
    }
    if (!quoted) {
      if (c == ',') break;
      if (IsBlank(c)) continue;
    }
    field.push_back(c);
  }
  return p;
}

}  // namespace table_fields
