// The console: progress and messages on the standard error stream.
//
// Every piece is written at once, unbuffered, but for progress updates that
// come within kProgressInterval of the last write: those are held and go out
// with the next piece, or with the update that ends the interval, so a phase
// of thousands of units costs a few writes while a user still sees its
// progress move (at most kProgressInterval late). The bytes are the same
// either way. The console remembers whether the current line is
// open (the last byte written was not a line feed), so an error report after
// a progress field starts on a fresh line. A stream that cannot be written
// to never stops the run: a closed pipe (2>&1 | head) raises no SIGPIPE, and
// whatever the stream refuses is dropped.
//
// Progress protocol: a heading ends with the field " 0.00%"; each update
// rewrites it with six backspaces, the percentage as "%5.2f" (a full stop
// whatever the locale) and a percent sign; the phase end writes 100.00% and
// a line break.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

class TConsole {
 public:
  // How long progress updates may be held after a write.
  static constexpr std::chrono::milliseconds kProgressInterval{50};

  TConsole() = default;
  TConsole(const TConsole&) = delete;
  TConsole& operator=(const TConsole&) = delete;
  // Writes the updates still held.
  ~TConsole();

  // Writes text as it stands, after any progress updates still held.
  void Write(std::string_view text);

  // Writes "\b\b\b\b\b\b", percent as "%5.2f" and "%" (held back within
  // kProgressInterval of the last write, see above).
  void WriteProgress(double percent);

  // Writes the progress update for 100 followed by a line break.
  void WriteProgressEnd();

  // Starts a fresh line if the current one is open.
  void EnsureLineStart();

  // Whether what is written reaches a terminal, where a line may be
  // rewritten in place: the standard error stream is one, and nothing is
  // captured.
  bool IsTerminal() const;

  // Sends everything to text instead of the standard error stream, or back
  // to the stream for nullptr (tests use it to read what was written); the
  // updates held so far go first to where text went before.
  void CaptureInto(std::string* text);

 private:
  // Writes held and text to where text goes.
  void Emit(std::string_view text);

  bool lineOpen = false;                            // the last byte written was not a line feed
  std::string* capture = nullptr;                   // where text goes instead of the stream
  std::string held;                                 // progress updates not written yet
  std::chrono::steady_clock::time_point lastWrite;  // when the stream was last written
};

// The process's console.
TConsole& Console();

// The percentage as "%5.2f" formats it, independent of any locale.
std::string FormatPercent(double percent);
