#include "platform/console.h"

#include <unistd.h>

#include <cerrno>
#include <charconv>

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

void TConsole::Write(std::string_view text) {
  if (text.empty()) return;
  lineOpen = text.back() != '\n';
  if (capture != nullptr) {
    capture->append(text);
    return;
  }
  // A console that cannot be written to must not end the run.
  while (!text.empty()) {
    ssize_t written = ::write(STDERR_FILENO, text.data(), text.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;
    text.remove_prefix(static_cast<std::size_t>(written));
  }
}

void TConsole::WriteProgress(double percent) {
  Write("\b\b\b\b\b\b" + FormatPercent(percent) + "%");
}

void TConsole::WriteProgressEnd() {
  Write("\b\b\b\b\b\b" + FormatPercent(100.0) + "%\n");
}

void TConsole::EnsureLineStart() {
  if (lineOpen) Write("\n");
}

void TConsole::CaptureInto(std::string* text) { capture = text; }
