#include "platform/console.h"

#include <gtest/gtest.h>

namespace {

TEST(ConsoleTest, PercentIsFormattedLikePrintfWithAFullStop) {
  const std::pair<double, const char*> cases[] = {
      {0.0, " 0.00"}, {100.0 / 3.0, "33.33"}, {99.994, "99.99"}, {99.996, "100.00"}, {2.0 / 3.0 * 100, "66.67"},
      {100.0, "100.00"}, {5.0, " 5.00"}, {0.125, " 0.12"}, {0.375, " 0.38"},
  };
  for (const auto& [percent, text] : cases) EXPECT_EQ(FormatPercent(percent), text) << percent;
}

TEST(ConsoleTest, ProgressRewritesTheFieldAndTracksTheOpenLine) {
  TConsole console;
  std::string written;
  console.CaptureInto(&written);
  console.Write("(3/8) Adding users' nodes:  0.00%");
  console.WriteProgress(50.0);
  console.EnsureLineStart();
  console.WriteProgressEnd();
  console.EnsureLineStart();
  EXPECT_EQ(written, "(3/8) Adding users' nodes:  0.00%\b\b\b\b\b\b50.00%\n\b\b\b\b\b\b100.00%\n");
}

}  // namespace
