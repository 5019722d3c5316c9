#include "export/progress_line.h"

void TProgressLine::Start(const std::string& what) {
  console.EnsureLineStart();
  step = what;
  shownPercent = -1;
  shown = false;
  if (!rewrite) {
    console.Write("nodeloom-export: " + step + " ...");
    shown = true;
  }
}

void TProgressLine::Update(int percent) {
  if (!rewrite || percent == shownPercent) return;
  shownPercent = percent;
  console.Write("\rnodeloom-export: " + step + ' ' + std::to_string(percent) + '%');
  shown = true;
}

void TProgressLine::Finish() {
  if (rewrite) {
    console.Write("\rnodeloom-export: " + step + " 100%\n");
  } else {
    console.Write((shown ? std::string() : "nodeloom-export: " + step + " ...") + " done\n");
  }
  shown = false;
}
