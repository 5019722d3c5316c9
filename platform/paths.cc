#include "platform/paths.h"

#include "platform/multibyte.h"

namespace {

constexpr std::size_t kNone = std::string_view::npos;

// Positions of the last delimiter and of the last delimiter-or-full-stop,
// stepping over double-byte characters.
struct TPathMarks {
  std::size_t lastDelimiter = kNone;
  std::size_t lastDelimiterOrDot = kNone;
};

TPathMarks ScanPath(std::string_view path) {
  TPathMarks marks;
  for (std::size_t i = 0; i < path.size(); ++i) {
    char byte = path[i];
    if (IsLeadByte(static_cast<unsigned char>(byte))) {
      ++i;  // the trail byte belongs to the character
      continue;
    }
    if (IsPathDelimiter(byte)) {
      marks.lastDelimiter = i;
      marks.lastDelimiterOrDot = i;
    } else if (byte == '.') {
      marks.lastDelimiterOrDot = i;
    }
  }
  return marks;
}

}  // namespace

bool IsPathDelimiter(char byte) {
  return byte == '/';
}

std::string ExtractFileName(std::string_view path) {
  TPathMarks marks = ScanPath(path);
  return std::string(marks.lastDelimiter == kNone ? path : path.substr(marks.lastDelimiter + 1));
}

std::string ExtractFilePath(std::string_view path) {
  TPathMarks marks = ScanPath(path);
  return marks.lastDelimiter == kNone ? std::string() : std::string(path.substr(0, marks.lastDelimiter + 1));
}

std::string ChangeFileExt(std::string_view path, std::string_view extension) {
  TPathMarks marks = ScanPath(path);
  std::size_t cut = path.size();
  if (marks.lastDelimiterOrDot != kNone && path[marks.lastDelimiterOrDot] == '.') {
    cut = marks.lastDelimiterOrDot;
  }
  std::string result(path.substr(0, cut));
  result.append(extension);
  return result;
}

std::string StripExtension(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  const std::size_t nameStart = slash == kNone ? 0 : slash + 1;
  const std::size_t dot = path.rfind('.');
  if (dot == kNone || dot <= nameStart) return std::string(path);
  return std::string(path.substr(0, dot));
}
