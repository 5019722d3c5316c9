// TZelkToolkit: the process-wide service object of the class library.
//
// Every part of the program reaches the one shared toolkit through
// GetToolkit(), which creates it on first use; it is never destroyed, so it
// lives until the process ends (and its debug log is saved by an explicit
// SaveDebugLog at the end of the run, not by its destructor). The toolkit gives the banner text with the
// program's version, a tolerant comparison of doubles, and small services:
// operations on arrays of doubles, a quote-aware splitter of comma-separated
// text, list and font helpers, a priority switch and an in-memory debug log.
//
//   TZelkToolkit* toolkit = GetToolkit();
//   Console().Write(toolkit->GetBanner("Nodeloom"));
//   if (toolkit->NearlyEqual(a, b, 1e-6)) ...
//
// Every operation is virtual, so a derived class can replace any of them;
// GetBanner calls GetFileVersion, and SplitFields calls IsQuoteChar and
// IsDelimiterChar, through the object, so replacing those changes the callers.
#pragma once

#include <string>
#include <string_view>

#include "platform/double_array.h"
#include "platform/font.h"
#include "platform/object_list.h"
#include "platform/text_list.h"

class TZelkToolkit {
 public:
  // Clears destination, then appends every reference of source in order. The
  // objects are shared, not copied. Copying a list onto itself empties it.
  virtual void CopyList(const TObjectList& source, TObjectList& destination);

  // True when the fonts agree in face name (byte for byte, case counts), size
  // in points, height in pixels, colour, pitch and character set, tested in
  // that order. The style is not compared.
  virtual bool SameFont(const TFont& a, const TFont& b);

  // True unless |x - y| is greater than tolerance. Because the test is the
  // negation of "greater than", a NaN in x, y or tolerance gives true, and a
  // difference equal to the tolerance counts as equal.
  virtual bool NearlyEqual(double x, double y, double tolerance);

  // Appends text as one new line at the end of debugLog. Nothing is written
  // to disk here; SaveDebugLog and the destructor save the log.
  virtual void AddDebugLine(const std::string& text);

  // When debugLog holds at least one line, saves it to "debug.txt" in the
  // directory of the program's executable, every line followed by CR LF,
  // replacing any earlier file; the log is kept, so a later save writes it
  // again with the lines added since. An empty log writes nothing and leaves
  // an existing debug.txt alone. Never throws: a failure to save is reported
  // on the console ("The debug log was not saved: <reason>"). The shared
  // toolkit is never destroyed, so the program calls this for it at the end
  // of every run, whether the run succeeded or failed; nothing in the
  // program adds a line, so a run writes no debug.txt.
  virtual void SaveDebugLog();

  // Sets the scheduling priority of the process and the calling thread for a
  // level from 0 (idle) to 6 (highest), as platform/process_priority.h maps
  // them. Refusals by the system are ignored; any other level changes nothing.
  virtual void SetPriorityLevel(int level);

  // Sorts values in place by exchanges: every pair (i, k), i < k, is compared
  // once, and a[i] and a[k] are exchanged when a[i] > a[k] (ascending) or
  // when !(a[i] >= a[k]) (descending). Equal values are never exchanged. A
  // pair involving a NaN is therefore exchanged when descending and left alone
  // when ascending.
  virtual void SortValues(TDoubleArray& values, bool descending);

  // The arithmetic mean, summed from index 0 upwards; 0.0 for an empty array.
  virtual double Mean(const TDoubleArray& values);

  // The middle element of values as given (odd count), or the mean of the two
  // middle ones (even count); 0.0 for an empty array. values is not sorted
  // here: the caller passes it in order.
  virtual double Median(const TDoubleArray& values);

  // Replaces fields with the fields of one line of comma-separated text.
  // Quote characters (IsQuoteChar) turn quoting on and off, and a delimiter
  // (IsDelimiterChar) ends a field only outside quotes. Two quote characters
  // in a row, of either kind, put one double quote into the field and leave
  // quoting as it was; a lone quote character never goes into the field. The
  // lead byte of a double-byte character (platform/multibyte.h) and the byte
  // after it go into the field as they are, never taken for a quote or a
  // delimiter. Each field is trimmed of bytes 0 .. 32 at both ends. An empty
  // text gives one empty field; a text ending in a delimiter gives an empty
  // last field.
  virtual void SplitFields(std::string_view text, TTextList& fields);

  // Exchanges the elements at i and j. Throws EListError (the index and the
  // count, as TDoubleArray reports them) for an index outside the array, i
  // tested first, and leaves the array unchanged.
  virtual void SwapValues(TDoubleArray& values, int i, int j);

  // The FileVersion text of the file's version information, in the string
  // table for Japanese and code page 932 (platform/version_info.h); empty
  // text when the file has none. Never throws.
  virtual std::string GetFileVersion(const std::string& path);

  // name, " ", the version of the program's own executable (through
  // GetFileVersion), "\n", and four notice lines, each ending in "\n".
  // With no version the first line is the name and one space.
  virtual std::string GetBanner(const std::string& name);

  // Creates the toolkit with an empty debugLog.
  TZelkToolkit();

  // True for the double quote and the single quote.
  virtual bool IsQuoteChar(char ch);

  // True for the comma.
  virtual bool IsDelimiterChar(char ch);

  // SaveDebugLog.
  virtual ~TZelkToolkit();

  TZelkToolkit(const TZelkToolkit&) = delete;
  TZelkToolkit& operator=(const TZelkToolkit&) = delete;

  TTextList debugLog;  // lines added by AddDebugLine, saved by SaveDebugLog and on destruction
};

// The shared toolkit, created by the first call; every call returns the same
// instance, which is never destroyed. Not thread-safe: the program uses it
// from one thread.
TZelkToolkit* GetToolkit();
