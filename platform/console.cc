#include "platform/console.h"

#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>

namespace {

// write(2) on the standard error stream, except that a reader that has gone
// (2>&1 | head) makes it fail with EPIPE instead of ending the process:
// SIGPIPE, which a write sends to its own thread, is blocked around the
// write and taken back before the mask is restored. The process's own
// handling of SIGPIPE, for the standard output, stays as it was.
ssize_t WriteToStandardError(const char* data, std::size_t size) {
  sigset_t pipeSignal;
  sigemptyset(&pipeSignal);
  sigaddset(&pipeSignal, SIGPIPE);
  sigset_t previousMask;
  pthread_sigmask(SIG_BLOCK, &pipeSignal, &previousMask);
  sigset_t pending;
  sigpending(&pending);
  const bool alreadyPending = sigismember(&pending, SIGPIPE) == 1;
  const ssize_t written = ::write(STDERR_FILENO, data, size);
  const int error = errno;
  if (written < 0 && error == EPIPE && !alreadyPending) {
    const timespec noWait{0, 0};
    while (sigtimedwait(&pipeSignal, nullptr, &noWait) < 0 && errno == EINTR) {
    }
  }
  pthread_sigmask(SIG_SETMASK, &previousMask, nullptr);
  errno = error;
  return written;
}

}  // namespace

TConsole& Console() {
  static TConsole console;
  return console;
}

std::string FormatPercent(double percent) {
  char digits[64];
  auto result = std::to_chars(digits, digits + sizeof digits, percent, std::chars_format::fixed, 2);
  std::string text(digits, result.ptr);
  if (text.size() < 5) text.insert(0, 5 - text.size(), ' ');
  return text;
}

bool TConsole::IsTerminal() const {
  return capture == nullptr && ::isatty(STDERR_FILENO) == 1;
}

TConsole::~TConsole() {
  // Only the stream ever holds updates: a capture, which may be gone by
  // now, is not touched.
  if (!held.empty()) Emit("");
}

void TConsole::Write(std::string_view text) {
  if (text.empty()) return;
  lineOpen = text.back() != '\n';
  Emit(text);
}

void TConsole::Emit(std::string_view text) {
  if (capture != nullptr) {
    // Nothing is held while capturing (CaptureInto writes what was held).
    capture->append(text);
    return;
  }
  std::string joined;
  if (!held.empty()) {
    joined.swap(held);
    joined.append(text);
    text = joined;
  }
  if (text.empty()) return;
  lastWrite = std::chrono::steady_clock::now();
  // A console that cannot be written to must not end the run: what it
  // refuses is dropped.
  while (!text.empty()) {
    ssize_t written = WriteToStandardError(text.data(), text.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;
    text.remove_prefix(static_cast<std::size_t>(written));
  }
}

void TConsole::WriteProgress(double percent) {
  const std::string update = "\b\b\b\b\b\b" + FormatPercent(percent) + "%";
  // A phase updating faster than anything can show still writes now and
  // then, so what is held stays small.
  constexpr std::size_t kMostHeld = 1 << 16;
  if (capture != nullptr || held.size() >= kMostHeld ||
      std::chrono::steady_clock::now() - lastWrite >= kProgressInterval) {
    Write(update);
    return;
  }
  lineOpen = true;
  held += update;
}

void TConsole::WriteProgressEnd() {
  Write("\b\b\b\b\b\b" + FormatPercent(100.0) + "%\n");
}

void TConsole::EnsureLineStart() {
  if (lineOpen) Write("\n");
}

void TConsole::CaptureInto(std::string* text) {
  if (!held.empty()) Emit("");
  capture = text;
}
