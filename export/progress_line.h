// A progress display on standard error for long exports.
//
// On a terminal it rewrites one line in place ("reading ratings.xml 42%");
// elsewhere (a log, a pipe) it writes only the start and end of each step, so
// logs stay short. It knows whether its line is open, so a message written
// after a progress field starts on a fresh line.
#ifndef NODELOOM_EXPORT_PROGRESS_LINE_H_
#define NODELOOM_EXPORT_PROGRESS_LINE_H_

#include <ostream>
#include <string>

namespace exporter {

class TProgressLine {
 public:
  // `stream` is where progress goes; `rewriteLine` tells whether it is a terminal on
  // which a carriage return moves back to the start of the line.
  TProgressLine(std::ostream& stream, bool rewriteLine) : err(stream), rewrite(rewriteLine) {}

  // Begins a step named `what`; nothing is shown until Update or Finish.
  void Start(const std::string& what);
  // Shows `percent` (0 to 100) of the current step, when it changed.
  void Update(int percent);
  // Ends the current step with 100% and a line break.
  void Finish();
  // Ends an open progress line so the next text starts on a fresh line.
  void CloseLine();

 private:
  std::ostream& err;     // the standard error stream, or a test's stream
  bool rewrite;          // true on a terminal: updates overwrite the line
  std::string step;      // name of the current step
  int shownPercent = -1; // last percent written; -1 before the first
  bool lineOpen = false; // a progress field is on the line without a break
};

}  // namespace exporter

#endif  // NODELOOM_EXPORT_PROGRESS_LINE_H_
