/*
 * Picks the separator of a line and cuts the line into fields that are views into the caller's
 * bytes, so those bytes must outlive the fields. A caller takes a line out of its buffer with
 * LineLength, skips it if blank, settles the separator by name or by detection, then calls
 * TFieldCutter::Next until it returns false. The cutter keeps its place between calls, and
 * Problem() afterwards tells a malformed quote from the plain end of the line. Bytes are copied,
 * and doubled quotes undone, in TField::Text().
 */
#include "prepare/delimited_text.h"

#include <cstring>

namespace {

// In a tab-separated line a tab is no blank: trimming it would swallow the empty field between two
// adjacent tabs.
bool IsBlank(char c, TSeparator separator) {
  return c == ' ' || (c == '\t' && separator != TSeparator::kTab);
}

// Next deals with the colons and blanks forms before it asks for a byte, so the default case is
// not reached from there.
char SeparatorByte(TSeparator separator) {
  switch (separator) {
    case TSeparator::kComma: return ',';
    case TSeparator::kTab: return '\t';
    case TSeparator::kSemicolon: return ';';
    case TSeparator::kPipe: return '|';
    default: return ':';
  }
}

}  // namespace

std::optional<TSeparator> ParseSeparatorName(std::string_view text) {
  if (text == "comma" || text == ",") return TSeparator::kComma;
  if (text == "tab" || text == "\t") return TSeparator::kTab;
  if (text == "semicolon" || text == ";") return TSeparator::kSemicolon;
  if (text == "pipe" || text == "|") return TSeparator::kPipe;
  if (text == "colons" || text == "::") return TSeparator::kColons;
  if (text == "blanks" || text == " ") return TSeparator::kBlanks;
  return std::nullopt;
}

std::string_view SeparatorName(TSeparator separator) {
  switch (separator) {
    case TSeparator::kComma: return "comma";
    case TSeparator::kTab: return "tab";
    case TSeparator::kSemicolon: return "semicolon";
    case TSeparator::kPipe: return "pipe";
    case TSeparator::kColons: return "colons";
    case TSeparator::kBlanks: return "blanks";
  }
  return "comma";
}

TSeparator DetectSeparator(std::string_view line) {
  bool quoted = false;
  bool sawSpace = false, sawColons = false;
  // The first of tab, comma, semicolon and pipe outside quotes; a field
  // after the first may hold the others (a title with a comma in a
  // semicolon file).
  std::optional<TSeparator> first;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    // A doubled quote flips the state twice and so leaves it as it was; no special case is needed.
    if (c == '"') quoted = !quoted;
    if (quoted) continue;
    if (!first && c == '\t') first = TSeparator::kTab;
    if (!first && c == ',') first = TSeparator::kComma;
    if (!first && c == ';') first = TSeparator::kSemicolon;
    if (!first && c == '|') first = TSeparator::kPipe;
    sawSpace |= c == ' ';
    sawColons |= c == ':' && i + 1 < line.size() && line[i + 1] == ':';
  }
  // The "::" form knows no quotes, so a quote in it may be left open; "::"
  // seen only inside quotes is a field's text when another separator stands
  // outside them.
  if (sawColons) return TSeparator::kColons;
  if (line.find("::") != std::string_view::npos && !first) return TSeparator::kColons;
  if (first) return *first;
  // Spaces between words of one line are fields only when the line does not
  // start like a quoted field.
  if (sawSpace && line.find('"') == std::string_view::npos) return TSeparator::kBlanks;
  return TSeparator::kComma;
}

std::string TField::Text() const {
  if (!doubledQuotes) return std::string(raw);
  std::string text;
  text.reserve(raw.size());
  for (std::size_t i = 0; i < raw.size(); ++i) {
    text.push_back(raw[i]);
    // Relies on Next having left quotes in raw only as pairs: a""b gives a"b.
    if (raw[i] == '"') ++i;  // the second of a doubled pair
  }
  return text;
}

// The last field sets done yet still returns true; the call after it returns false. A separator at
// the end of the line leaves done unset, so "a," yields "a" and then an empty field.
bool TFieldCutter::Next(TField& field) {
  if (done) return false;
  const std::size_t size = line.size();
  std::size_t p = position;
  field.doubledQuotes = false;

  if (separator == TSeparator::kBlanks) {
    while (p < size && (line[p] == ' ' || line[p] == '\t')) ++p;
    if (p == size) {
      done = true;
      return false;
    }
    std::size_t end = p;
    while (end < size && line[end] != ' ' && line[end] != '\t') ++end;
    field.raw = line.substr(p, end - p);
    position = end;
    return true;
  }

  if (separator == TSeparator::kColons) {
    std::size_t end = line.find("::", p);
    std::size_t next = end == std::string_view::npos ? size : end + 2;
    if (end == std::string_view::npos) {
      end = size;
      done = true;
    }
    std::size_t b = p;
    while (b < end && IsBlank(line[b], separator)) ++b;
    std::size_t e = end;
    while (e > b && IsBlank(line[e - 1], separator)) --e;
    field.raw = line.substr(b, e - b);
    position = next;
    return true;
  }

  const char sep = SeparatorByte(separator);
  while (p < size && IsBlank(line[p], separator)) ++p;
  if (p < size && line[p] == '"') {
    const std::size_t begin = p + 1;
    std::size_t q = begin;
    for (;;) {
      const void* found = q < size ? std::memchr(line.data() + q, '"', size - q) : nullptr;
      if (found == nullptr) {
        problem = "a quoted field has no closing quote";
        done = true;
        return false;
      }
      q = static_cast<std::size_t>(static_cast<const char*>(found) - line.data());
      // For "a""b" the search stops at offset 2, sees a quote at 3 and resumes at 4; the quote at
      // 5 ends the line and closes the field. raw is then a""b, with the pair still in it.
      if (q + 1 < size && line[q + 1] == '"') {
        field.doubledQuotes = true;
        q += 2;
        continue;
      }
      break;
    }
    field.raw = line.substr(begin, q - begin);
    p = q + 1;
    while (p < size && IsBlank(line[p], separator)) ++p;
    if (p == size) {
      done = true;
    } else if (line[p] == sep) {
      position = p + 1;
    } else {
      problem = "text follows a closing quote";
      done = true;
      return false;
    }
    return true;
  }
  const void* found = p < size ? std::memchr(line.data() + p, sep, size - p) : nullptr;
  std::size_t end = found == nullptr ? size : static_cast<std::size_t>(static_cast<const char*>(found) - line.data());
  if (found == nullptr) done = true;
  std::size_t e = end;
  while (e > p && IsBlank(line[e - 1], separator)) --e;
  // In "1, Heat ,x" the second field starts at offset 2; the blanks at 2 and 7 are trimmed, raw is
  // "Heat", and position becomes 9. Without a further separator position passes the end, which
  // done keeps from being used.
  field.raw = line.substr(p, e - p);
  position = end + 1;
  return true;
}

bool IsBlankLine(std::string_view line) {
  for (char c : line) {
    if (c != ' ' && c != '\t') return false;
  }
  return true;
}

// Both results count from text, not from the start of a file: "ab" with CR LF gives length 2 and
// next 4. A CR in the last byte counts as a whole line end.
std::size_t LineLength(const char* text, std::size_t size, std::size_t* next) {
  std::size_t i = 0;
  while (i < size && text[i] != '\n' && text[i] != '\r') ++i;
  if (i == size) {
    *next = size;
  } else if (text[i] == '\r' && i + 1 < size && text[i + 1] == '\n') {
    *next = i + 2;
  } else {
    *next = i + 1;
  }
  return i;
}
