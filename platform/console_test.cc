#include "platform/console.h"

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

namespace {

TEST(ConsoleTest, PercentIsFormattedLikePrintfWithAFullStop) {
  const std::pair<double, const char*> cases[] = {
      {0.0, " 0.00"},    {100.0 / 3.0, "33.33"}, {99.994, "99.99"}, {99.996, "100.00"}, {2.0 / 3.0 * 100, "66.67"},
      {100.0, "100.00"}, {5.0, " 5.00"},         {0.125, " 0.12"},  {0.375, " 0.38"},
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

// Former bug: a standard error pipe whose reader had gone (2>&1 | head)
// ended the process with SIGPIPE, before any file was written. This process
// keeps SIGPIPE at its default action, so the old behaviour ends the test.
// Points the standard error stream at `descriptor` for one test and back
// afterwards.
class TStandardErrorSwap {
 public:
  explicit TStandardErrorSwap(int descriptor) : saved(::dup(STDERR_FILENO)) { ::dup2(descriptor, STDERR_FILENO); }
  ~TStandardErrorSwap() {
    ::dup2(saved, STDERR_FILENO);
    ::close(saved);
  }
  TStandardErrorSwap(const TStandardErrorSwap&) = delete;
  TStandardErrorSwap& operator=(const TStandardErrorSwap&) = delete;

 private:
  int saved;  // the stream as it was
};

TEST(ConsoleTest, IsATerminalOnlyOnATerminalAndWhileNotCaptured) {
  const int controller = ::posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(controller, 0);
  ASSERT_EQ(::grantpt(controller), 0);
  ASSERT_EQ(::unlockpt(controller), 0);
  const int terminal = ::open(::ptsname(controller), O_RDWR | O_NOCTTY);
  ASSERT_GE(terminal, 0);
  int pipeEnds[2];
  ASSERT_EQ(::pipe(pipeEnds), 0);
  TConsole console;
  {
    TStandardErrorSwap swap(terminal);
    EXPECT_TRUE(console.IsTerminal());
    std::string text;
    console.CaptureInto(&text);
    EXPECT_FALSE(console.IsTerminal());
    console.CaptureInto(nullptr);
    EXPECT_TRUE(console.IsTerminal());
  }
  {
    TStandardErrorSwap swap(pipeEnds[1]);
    EXPECT_FALSE(console.IsTerminal());
  }
  for (int descriptor : {terminal, controller, pipeEnds[0], pipeEnds[1]}) ::close(descriptor);
}

TEST(ConsoleTest, AClosedStandardErrorPipeDropsTheTextAndTheRunGoesOn) {
  struct sigaction before {};
  ASSERT_EQ(::sigaction(SIGPIPE, nullptr, &before), 0);
  ASSERT_EQ(before.sa_handler, SIG_DFL);
  int pipeEnds[2];
  ASSERT_EQ(::pipe(pipeEnds), 0);
  ::close(pipeEnds[0]);
  const int savedErrors = ::dup(STDERR_FILENO);
  ::dup2(pipeEnds[1], STDERR_FILENO);
  ::close(pipeEnds[1]);
  TConsole console;
  console.Write("(3/8) Adding users' nodes:  0.00%");
  console.WriteProgress(50.0);
  console.EnsureLineStart();
  ::dup2(savedErrors, STDERR_FILENO);
  ::close(savedErrors);

  sigset_t pending;
  sigpending(&pending);
  EXPECT_EQ(sigismember(&pending, SIGPIPE), 0);
  struct sigaction after {};
  ASSERT_EQ(::sigaction(SIGPIPE, nullptr, &after), 0);
  EXPECT_EQ(after.sa_handler, SIG_DFL);
}

// Updates that come fast are held and written together: whatever their
// timing, the stream always holds a prefix of the text written so far and,
// after the next piece or the console's end, all of it.
TEST(ConsoleTest, HeldProgressReachesTheStreamWholeAndInOrder) {
  char path[] = "/tmp/console-test-XXXXXX";
  const int file = ::mkstemp(path);
  ASSERT_GE(file, 0);
  ::unlink(path);
  auto streamText = [file] {
    std::string text(static_cast<std::size_t>(::lseek(file, 0, SEEK_END)), '\0');
    if (!text.empty()) {
      EXPECT_EQ(::pread(file, text.data(), text.size(), 0), static_cast<ssize_t>(text.size()));
    }
    return text;
  };
  std::string expected = "(5/8) Adding edges:  0.00%";
  {
    TStandardErrorSwap swap(file);
    TConsole console;
    console.Write(expected);
    for (int unit = 0; unit < 3000; ++unit) {
      console.WriteProgress(unit / 3000.0 * 100.0);
      expected += "\b\b\b\b\b\b" + FormatPercent(unit / 3000.0 * 100.0) + "%";
      if (unit % 500 == 0) {
        const std::string written = streamText();
        ASSERT_EQ(expected.compare(0, written.size(), written), 0) << unit;
      }
    }
    console.WriteProgressEnd();
    expected += "\b\b\b\b\b\b100.00%\n";
    EXPECT_EQ(streamText(), expected);
    console.Write("(6/8) Adding edges:  0.00%");
    console.WriteProgress(50.0);
    expected += "(6/8) Adding edges:  0.00%\b\b\b\b\b\b50.00%";
  }
  EXPECT_EQ(streamText(), expected);
  ::close(file);
}

}  // namespace
