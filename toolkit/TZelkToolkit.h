// TZelkToolkit: the process-wide service object of the class library.
//
// Every part of the program reaches the one shared toolkit through
// GetToolkit(), which creates it on first use; it is never destroyed, so it
// lives until the process ends. The toolkit offers a tolerant comparison of
// doubles and keeps an in-memory debug log.
//
// Every operation is virtual, so a derived class can replace any of them.
#pragma once

#include <string>

#include "platform/text_list.h"

class TZelkToolkit {
 public:
  // True unless |x - y| is greater than tolerance. Because the test is the
  // negation of "greater than", a NaN in x, y or tolerance gives true, and a
  // difference equal to the tolerance counts as equal.
  virtual bool NearlyEqual(double x, double y, double tolerance);

  // Appends text as one new line at the end of debugLog. Nothing is written
  // to disk here; the destructor saves the log.
  virtual void AddDebugLine(const std::string& text);

  // Creates the toolkit with an empty debugLog.
  TZelkToolkit();

  // When debugLog holds at least one line, saves it to "debug.txt" in the
  // directory of the program's executable, every line followed by CR LF,
  // replacing any earlier file. An empty log writes nothing and leaves an
  // existing debug.txt alone. A failure to save is reported on the standard
  // error stream, since a destructor must not throw.
  virtual ~TZelkToolkit();

  TZelkToolkit(const TZelkToolkit&) = delete;
  TZelkToolkit& operator=(const TZelkToolkit&) = delete;

  TTextList debugLog;  // lines added by AddDebugLine, saved on destruction
};

// The shared toolkit, created by the first call; every call returns the same
// instance, which is never destroyed. Not thread-safe: the program uses it
// from one thread.
TZelkToolkit* GetToolkit();
