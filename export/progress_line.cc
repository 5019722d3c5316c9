#include "progress_line.h"

namespace exporter {

void TProgressLine::Start(const std::string& what) {
  CloseLine();
  step = what;
  shownPercent = -1;
  if (!rewrite) {
    err << "nodeloom-export: " << step << " ..." << std::flush;
    lineOpen = true;
  }
}

void TProgressLine::Update(int percent) {
  if (!rewrite || percent == shownPercent) return;
  shownPercent = percent;
  err << "\rnodeloom-export: " << step << ' ' << percent << '%' << std::flush;
  lineOpen = true;
}

void TProgressLine::Finish() {
  if (rewrite) {
    err << "\rnodeloom-export: " << step << " 100%\n" << std::flush;
  } else {
    if (!lineOpen) err << "nodeloom-export: " << step << " ...";
    err << " done\n" << std::flush;
  }
  lineOpen = false;
}

void TProgressLine::CloseLine() {
  if (!lineOpen) return;
  err << '\n' << std::flush;
  lineOpen = false;
}

}  // namespace exporter
