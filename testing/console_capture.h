// The console's text for a test: what the process's console (platform/
// console.h) is given while a TConsoleCapture lives goes into the capture
// instead of the standard error stream.
#pragma once

#include <string>

#include "platform/console.h"

class TConsoleCapture {
 public:
  TConsoleCapture() { Console().CaptureInto(&text); }
  ~TConsoleCapture() { Console().CaptureInto(nullptr); }
  TConsoleCapture(const TConsoleCapture&) = delete;
  TConsoleCapture& operator=(const TConsoleCapture&) = delete;

  // Everything written to the console since the capture began.
  const std::string& Text() const { return text; }

 private:
  std::string text;  // everything written so far
};
