#include "export/progress_line.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/console.h"

namespace {

// Runs a step that is cut short by an error after one update, as the export
// command does, and returns what reached the console.
std::string StepCutByError(bool rewriteLine) {
  std::string text;
  TConsole console;
  console.CaptureInto(&text);
  TProgressLine progress(console, rewriteLine);
  progress.Start("reading r.xml");
  progress.Update(42);
  console.EnsureLineStart();
  console.Write("nodeloom-export: error: bad\n");
  return text;
}

TEST(ProgressLineTest, AnErrorAfterAnOpenFieldStartsOnAFreshLine) {
  EXPECT_EQ(StepCutByError(/*rewriteLine=*/true),
            "\rnodeloom-export: reading r.xml 42%\nnodeloom-export: error: bad\n");
  EXPECT_EQ(StepCutByError(/*rewriteLine=*/false), "nodeloom-export: reading r.xml ...\nnodeloom-export: error: bad\n");
}

TEST(ProgressLineTest, AFinishedStepLeavesTheLineClosed) {
  struct TCase {
    bool rewriteLine;
    const char* expected;
  } cases[] = {
      {true, "\rnodeloom-export: w 7%\rnodeloom-export: w 100%\nnext\n"},
      {false, "nodeloom-export: w ... done\nnext\n"},
  };
  for (const TCase& c : cases) {
    std::string text;
    TConsole console;
    console.CaptureInto(&text);
    TProgressLine progress(console, c.rewriteLine);
    progress.Start("w");
    progress.Update(7);
    progress.Update(7);
    progress.Finish();
    console.EnsureLineStart();
    console.Write("next\n");
    EXPECT_EQ(text, c.expected) << c.rewriteLine;
  }
}

}  // namespace
