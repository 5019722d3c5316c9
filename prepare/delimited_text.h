// Delimited text: the field rules of ratings files and name files.
//
// A line (without its line end) is cut into fields at a separator:
//   comma, tab, semicolon, pipe
//                          one byte (the pipe is "|", as in MovieLens 100k's
//                          u.item); a field may be quoted: it then starts
//                          with a double quote (after blanks) and runs to
//                          the next double quote not doubled, "" standing
//                          for one double quote inside; only blanks may
//                          follow the closing quote before the separator
//   colons                 the two bytes "::"; no quoting
//   blanks                 runs of spaces and tabs; blanks at the start and
//                          the end of the line open no field; no quoting
// Blanks (spaces, and tabs where the tab is not the separator) around an
// unquoted field are not part of it; a quoted field keeps every byte between
// its quotes. A line always yields at least one field (perhaps empty), except
// in the blanks form, where a blank line yields none.
//
// Line ends are CR LF, LF or CR, and a line end always ends a line, inside
// quotes too (an unclosed quote is an error of its line).
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

enum class TSeparator { kComma, kTab, kSemicolon, kPipe, kColons, kBlanks };

// The separator named by text: "comma" or ",", "tab" or a tab byte,
// "semicolon" or ";", "pipe" or "|", "colons" or "::", "blanks" or " ";
// nullopt otherwise.
std::optional<TSeparator> ParseSeparatorName(std::string_view text);

// The separator's name as ParseSeparatorName takes it ("comma", ...).
std::string_view SeparatorName(TSeparator separator);

// The separator of a line: "::" if it holds one outside double quotes (or
// only inside them, with no tab, comma, semicolon or pipe outside), else
// whichever of tab, comma, semicolon and pipe comes first in the line outside
// double quotes, else blanks. A line of one field is taken as comma-separated.
TSeparator DetectSeparator(std::string_view line);

// One field of a line: its bytes in the line, and whether they are the
// inside of quotes holding doubled quotes (then Text() undoubles them).
struct TField {
  std::string_view raw;        // the field's bytes in the line, quotes and blanks around excluded
  bool doubledQuotes = false;  // raw holds "" pairs that stand for one quote each

  // The field's text: raw, with each "" as one double quote when doubledQuotes.
  std::string Text() const;
};

// Cuts fields from a line, one at a time.
class TFieldCutter {
 public:
  TFieldCutter(std::string_view text, TSeparator by) : line(text), separator(by) {}

  // Cuts the next field into field and returns true; returns false when the
  // line holds no more fields. Throws nothing: a malformed quote is told by
  // Problem() and ends the cutting.
  bool Next(TField& field);

  // What was wrong with the line, once Next returned false because of it:
  // "a quoted field has no closing quote" or "text follows a closing quote".
  // Empty when the line simply ended.
  std::string_view Problem() const { return problem; }

 private:
  std::string_view line;     // the line being cut
  TSeparator separator;      // how fields are separated
  std::size_t position = 0;  // where the next field starts
  bool done = false;         // no field is left
  std::string_view problem;  // why cutting stopped early, if it did
};

// True for a line of spaces and tabs only (the empty line included).
bool IsBlankLine(std::string_view line);

// The length of the line starting at text[0] (up to its line end), and in
// *next the offset just past the line end (CR LF, LF or CR) or size.
std::size_t LineLength(const char* text, std::size_t size, std::size_t* next);
