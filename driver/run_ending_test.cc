// How a real nodeloom process ends when its console goes away or a signal
// comes while it saves: the built program runs as a child process, with
// every signal at its default action (nothing is ignored on its behalf).

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "gtest/gtest.h"
#include "testing/test_files.h"

namespace {

namespace fs = std::filesystem;

const std::vector<std::string> kArguments = {"ratings.csv", "users.csv", "items.csv", "0.0", "0", "show"};

// A started nodeloom process and the read end of its standard error.
struct TChild {
  pid_t pid = -1;
  int errors = -1;  // -1 when standard error was not kept
};

// Starts nodeloom in folder. With keepErrors, its standard error is a pipe
// that the caller reads; otherwise a pipe whose reader is already gone.
TChild Start(const fs::path& folder, bool keepErrors) {
  int errorPipe[2];
  if (::pipe(errorPipe) != 0) return {};
  if (!keepErrors) ::close(errorPipe[0]);
  std::vector<const char*> argv = {NODELOOM_PROGRAM};
  for (const std::string& argument : kArguments) argv.push_back(argument.c_str());
  argv.push_back(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    // Only async-signal-safe calls from here to exec.
    ::dup2(errorPipe[1], STDERR_FILENO);
    ::close(errorPipe[1]);
    if (keepErrors) ::close(errorPipe[0]);
    if (::chdir(folder.c_str()) != 0) ::_exit(127);
    const char* environment[] = {"LC_ALL=C", nullptr};
    ::execve(NODELOOM_PROGRAM, const_cast<char* const*>(argv.data()), const_cast<char* const*>(environment));
    ::_exit(127);
  }
  ::close(errorPipe[1]);
  return {pid, keepErrors ? errorPipe[0] : -1};
}

// Reads standard error until text has appeared in it; false at its end.
bool ReadUntil(int errors, const std::string& text) {
  std::string seen;
  char block[4096];
  while (seen.find(text) == std::string::npos) {
    const ssize_t got = ::read(errors, block, sizeof block);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    seen.append(block, static_cast<std::size_t>(got));
  }
  return true;
}

void Drain(int errors) {
  char block[4096];
  while (::read(errors, block, sizeof block) > 0) {
  }
  ::close(errors);
}

int Wait(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return status;
}

// A source data file and two similarity files of n users and n items, every
// pair similar, so that saving writes a document of a few megabytes.
void WriteLargeInputs(const fs::path& folder, int n) {
  std::mt19937 random(5);
  std::uniform_int_distribution<int> digit(1, 9);
  // Built by appending: GCC 12 warns falsely (-Wrestrict) on "," + text.
  std::string header;
  for (int k = 0; k < n; ++k) header.append(",n").append(std::to_string(k));
  std::string ratings = header + "\n";
  std::string similarities = "title\n\n" + header + "\n";
  for (int row = 0; row < n; ++row) {
    ratings.append("n").append(std::to_string(row));
    similarities.append("n").append(std::to_string(row));
    for (int column = 0; column < n; ++column) {
      ratings.append(",").append(std::to_string(digit(random)));
      similarities.append(row == column ? ",1" : ",0.").append(row == column ? "" : std::to_string(digit(random)));
    }
    ratings += "\n";
    similarities += "\n";
  }
  similarities += "\n\n";
  WriteFile(folder / "ratings.csv", ratings);
  WriteFile(folder / "users.csv", similarities);
  WriteFile(folder / "items.csv", similarities);
}

const char* const kOutputs[] = {"ratings.xml", "ratings.html", "ratings.prop"};

class RunEndingTest : public testing::Test {
 protected:
  void SetUp() override {
    WriteLargeInputs(scratch.Path(), 150);
    // The complete outputs, and an earlier version of each to save over.
    TChild full = Start(scratch.Path(), true);
    Drain(full.errors);
    const int status = Wait(full.pid);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    for (const char* output : kOutputs) complete.push_back(ReadFile(scratch.Path() / output));
  }

  void PutEarlierVersions() const {
    for (const char* output : kOutputs) WriteFile(scratch.Path() / output, std::string("earlier ") + output);
  }

  TScratchDir scratch{"run-ending"};
  std::vector<std::string> complete;  // what a whole run writes, in kOutputs order
};

// Former bug: with standard error a pipe whose reader had gone (2>&1 | head)
// the first progress write ended the run with SIGPIPE, before any file.
TEST_F(RunEndingTest, AClosedStandardErrorNeitherStopsTheRunNorChangesItsFiles) {
  PutEarlierVersions();
  TChild child = Start(scratch.Path(), false);
  const int status = Wait(child.pid);
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  for (std::size_t k = 0; k < complete.size(); ++k) {
    EXPECT_TRUE(ReadFile(scratch.Path() / kOutputs[k]) == complete[k]) << kOutputs[k];
  }
}

// Former bug: a signal while saving left NAME.tmp-PID-N files behind.
TEST_F(RunEndingTest, ASignalWhileSavingLeavesNoTemporaryAndEveryFileWholeOrEarlier) {
  std::mt19937 random(7);
  const int signalsSent[] = {SIGINT, SIGTERM, SIGHUP, SIGKILL};
  for (int signalNumber : signalsSent) {
    for (int moment = 0; moment < 3; ++moment) {
      PutEarlierVersions();
      TChild child = Start(scratch.Path(), true);
      ASSERT_TRUE(ReadUntil(child.errors, "(8/8) Saving"));
      const int delay = std::uniform_int_distribution<int>(0, 8000)(random);
      std::this_thread::sleep_for(std::chrono::microseconds(delay));
      ::kill(child.pid, signalNumber);
      Drain(child.errors);
      const int status = Wait(child.pid);
      const std::string what = std::string(strsignal(signalNumber)) + " " + std::to_string(delay) + " us into saving";
      // A signal after the end finds a finished run.
      EXPECT_TRUE((WIFSIGNALED(status) && WTERMSIG(status) == signalNumber) ||
                  (WIFEXITED(status) && WEXITSTATUS(status) == 0))
          << what << ": status " << status;
      for (const std::string& entry : scratch.Entries()) {
        if (entry.find(".tmp-") == std::string::npos) continue;
        // SIGKILL cannot be caught: between the link and the rename it
        // leaves the complete temporary.
        if (signalNumber != SIGKILL) ADD_FAILURE() << what << ": left behind " << entry;
        fs::remove(scratch.Path() / entry);
      }
      for (std::size_t k = 0; k < complete.size(); ++k) {
        const std::string bytes = ReadFile(scratch.Path() / kOutputs[k]);
        EXPECT_TRUE(bytes == complete[k] || bytes == std::string("earlier ") + kOutputs[k])
            << what << ": " << kOutputs[k] << " holds " << bytes.size() << " bytes";
      }
    }
  }
}

}  // namespace
