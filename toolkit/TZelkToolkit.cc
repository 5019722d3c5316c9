#include "toolkit/TZelkToolkit.h"

#include <cmath>
#include <exception>

#include "platform/console.h"
#include "platform/executable_path.h"
#include "platform/paths.h"

namespace {

TZelkToolkit* sharedToolkit = nullptr;

}  // namespace

bool TZelkToolkit::NearlyEqual(double x, double y, double tolerance) {
  return !(std::fabs(x - y) > tolerance);
}

void TZelkToolkit::AddDebugLine(const std::string& text) { debugLog.Append(text); }

TZelkToolkit::TZelkToolkit() = default;

TZelkToolkit::~TZelkToolkit() {
  if (debugLog.Count() == 0) return;
  try {
    debugLog.SaveToFile(ExtractFilePath(ExecutablePath()) + "debug.txt");
  } catch (const std::exception& error) {
    // A destructor must not throw; the log is lost, but the user is told.
    Console().EnsureLineStart();
    Console().Write(std::string("The debug log was not saved: ") + error.what() + "\n");
  }
}

TZelkToolkit* GetToolkit() {
  if (sharedToolkit == nullptr) sharedToolkit = new TZelkToolkit();
  return sharedToolkit;
}
