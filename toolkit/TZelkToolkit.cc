#include "toolkit/TZelkToolkit.h"

#include <cmath>
#include <exception>

#include "platform/console.h"
#include "platform/executable_path.h"
#include "platform/multibyte.h"
#include "platform/paths.h"
#include "platform/process_priority.h"
#include "platform/version_info.h"

namespace {

TZelkToolkit* sharedToolkit = nullptr;

constexpr std::string_view kNotice =
    "Builds a browsable similarity graph of users and items.\n"
    "Input: a source data matrix and the users' and items' similarity matrices.\n"
    "Output: a GraphXML document, a viewer page and viewer properties.\n"
    "Free software under the MIT License; it comes with NO WARRANTY.\n";

// Field text without the bytes 0 .. 32 (space and control characters) at
// either end; bytes from 128 up stay.
std::string_view TrimField(std::string_view field) {
  auto isBlank = [](char byte) { return static_cast<unsigned char>(byte) <= 32; };
  while (!field.empty() && isBlank(field.front())) field.remove_prefix(1);
  while (!field.empty() && isBlank(field.back())) field.remove_suffix(1);
  return field;
}

}  // namespace

void TZelkToolkit::CopyList(const TObjectList& source, TObjectList& destination) {
  destination.Clear();
  for (int i = 0; i < source.Count(); ++i) destination.Add(source.Item(i));
}

bool TZelkToolkit::SameFont(const TFont& a, const TFont& b) {
  return a.faceName == b.faceName && a.size == b.size && a.height == b.height && a.colour == b.colour &&
         a.pitch == b.pitch && a.charset == b.charset;
}

bool TZelkToolkit::NearlyEqual(double x, double y, double tolerance) {
  return !(std::fabs(x - y) > tolerance);
}

void TZelkToolkit::AddDebugLine(const std::string& text) {
  debugLog.Append(text);
}

void TZelkToolkit::SetPriorityLevel(int level) {
  SetProcessPriorityLevel(level);
}

void TZelkToolkit::SortValues(TDoubleArray& values, bool descending) {
  const int n = values.Count();
  for (int i = 0; i < n - 1; ++i) {
    for (int k = i + 1; k < n; ++k) {
      // Descending tests !(a[i] >= a[k]), which holds for a NaN on either side.
      bool exchange = descending ? !(values[i] >= values[k]) : values[i] > values[k];
      if (exchange) SwapValues(values, i, k);
    }
  }
}

double TZelkToolkit::Mean(const TDoubleArray& values) {
  if (values.Count() == 0) return 0.0;
  double sum = 0.0;
  for (int i = 0; i < values.Count(); ++i) sum += values[i];
  return sum / values.Count();
}

double TZelkToolkit::Median(const TDoubleArray& values) {
  const int n = values.Count();
  if (n == 0) return 0.0;
  if (n % 2 == 1) return values[(n - 1) / 2];
  return (values[n / 2 - 1] + values[n / 2]) * 0.5;
}

void TZelkToolkit::SplitFields(std::string_view text, TTextList& fields) {
  fields.Clear();
  std::string field;
  bool quoting = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char byte = text[i];
    if (IsLeadByte(static_cast<unsigned char>(byte))) {
      // The pair is one character: neither byte is a quote or a delimiter.
      field.push_back(byte);
      if (i + 1 < text.size()) field.push_back(text[++i]);
    } else if (IsQuoteChar(byte)) {
      if (i + 1 < text.size() && IsQuoteChar(text[i + 1])) {
        field.push_back('"');
        ++i;
      } else {
        quoting = !quoting;
      }
    } else if (!quoting && IsDelimiterChar(byte)) {
      fields.Append(TrimField(field));
      field.clear();
    } else {
      field.push_back(byte);
    }
  }
  fields.Append(TrimField(field));
}

void TZelkToolkit::SwapValues(TDoubleArray& values, int i, int j) {
  // Both reads are checked before anything is written, so a bad index leaves
  // the array as it was.
  double atI = values[i];
  double atJ = values[j];
  values[i] = atJ;
  values[j] = atI;
}

std::string TZelkToolkit::GetFileVersion(const std::string& path) {
  return ::GetFileVersion(path);
}

std::string TZelkToolkit::GetBanner(const std::string& name) {
  std::string version = GetFileVersion(ExecutablePath());
  return name + " " + version + "\n" + std::string(kNotice);
}

TZelkToolkit::TZelkToolkit() = default;

bool TZelkToolkit::IsQuoteChar(char ch) {
  return ch == '"' || ch == '\'';
}

bool TZelkToolkit::IsDelimiterChar(char ch) {
  return ch == ',';
}

void TZelkToolkit::SaveDebugLog() {
  if (debugLog.Count() == 0) return;
  try {
    debugLog.SaveToFile(ExtractFilePath(ExecutablePath()) + "debug.txt");
  } catch (const std::exception& error) {
    // It runs from the destructor and after the run's own error line, so it
    // must not throw; the log is lost, but the user is told.
    Console().EnsureLineStart();
    Console().Write(std::string("The debug log was not saved: ") + error.what() + "\n");
  }
}

// Not through the dispatch: a derived class's part is already gone here.
TZelkToolkit::~TZelkToolkit() {
  TZelkToolkit::SaveDebugLog();
}

TZelkToolkit* GetToolkit() {
  if (sharedToolkit == nullptr) sharedToolkit = new TZelkToolkit();
  return sharedToolkit;
}
