// A progress display on the console for long exports.
//
// On a terminal it rewrites one line in place ("reading ratings.xml 42%");
// elsewhere (a log, a pipe) it writes only the start and end of each step, so
// logs stay short. Whether its line is open is the console's to know, so a
// message written after a progress field starts on a fresh line when it goes
// through TConsole::EnsureLineStart.
#pragma once

#include <string>

#include "platform/console.h"

class TProgressLine {
 public:
  // `target` is where progress goes; `rewriteLine` tells whether it is a
  // terminal on which a carriage return moves back to the start of the line.
  TProgressLine(TConsole& target, bool rewriteLine) : console(target), rewrite(rewriteLine) {}

  // Begins a step named `what`; nothing is shown until Update or Finish.
  void Start(const std::string& what);
  // Shows `percent` (0 to 100) of the current step, when it changed.
  void Update(int percent);
  // Ends the current step with 100% and a line break.
  void Finish();

 private:
  TConsole& console;      // the process's console, or a test's capturing one
  bool rewrite;           // true on a terminal: updates overwrite the line
  std::string step;       // name of the current step
  int shownPercent = -1;  // last percent written; -1 before the first
  bool shown = false;     // something of the current step is on the console
};
