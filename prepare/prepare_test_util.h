// Test helpers of nodeloom-prepare: a run of the command with its streams
// kept. Files, scratch folders and text cut into lines come from
// testing/test_files.h, which this header brings in.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "prepare/prepare_command.h"
#include "testing/test_files.h"

// The outcome of one run of the command.
struct TRunResult {
  int status = -1;  // exit status
  std::string out;  // standard output
  std::string err;  // standard error
};

inline TRunResult RunPrepare(const std::vector<std::string>& args) {
  std::ostringstream out, err;
  TRunResult result;
  result.status = RunPrepareCommand(args, out, err);
  result.out = out.str();
  result.err = err.str();
  return result;
}

// The names of the folder's entries, as a set.
inline std::set<std::string> FileSet(const TScratchDir& folder) {
  const std::vector<std::string> entries = folder.Entries();
  return {entries.begin(), entries.end()};
}

// Returns once some process or thread waits for a flock(2) lock on the file
// at path (a line "-> FLOCK" of /proc/locks names its inode), so a test
// knows a second run has reached the lock; gives up after a minute.
inline bool WaitUntilALockIsAwaited(const std::string& path) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) return false;
  std::string inode = ":";
  inode.append(std::to_string(status.st_ino)).push_back(' ');
  for (int round = 0; round < 6000; ++round) {
    std::ifstream locks("/proc/locks");
    for (std::string line; std::getline(locks, line);) {
      if (line.find("-> FLOCK") != std::string::npos && line.find(inode) != std::string::npos) return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// Bytes fed to the command the ways a file that is not a regular one comes:
// a pipe (the path /dev/fd/N of its read end, as the shell's <(...) gives
// it), a named FIFO, or the standard input ("-"). A thread of its own writes
// the bytes while the command runs; it is let go and joined however the run
// ends, whether or not the command opened the input (a FIFO's bytes beyond
// what a pipe holds need the command to read them).
class TFedInput {
 public:
  enum TKind { kPipe, kFifo, kStandardInput };

  // fifoPath is where a FIFO is made (kFifo only).
  TFedInput(TKind how, const std::string& fifoPath, std::string text) : kind(how), bytes(std::move(text)) {
    ::signal(SIGPIPE, SIG_IGN);  // a reader that goes early must not end the tests
    if (kind == kFifo) {
      path = fifoPath;
      if (::mkfifo(path.c_str(), 0600) != 0) throw std::runtime_error("mkfifo failed");
      writer = std::thread([this] {
        const int descriptor = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
        if (descriptor >= 0) WriteAll(descriptor);
      });
      return;
    }
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    readEnd = ends[0];
    if (kind == kStandardInput) {
      savedInput = ::dup(0);
      ::dup2(readEnd, 0);
      path = "-";
    } else {
      path = "/dev/fd/" + std::to_string(readEnd);
    }
    writer = std::thread([this, end = ends[1]] { WriteAll(end); });
  }
  ~TFedInput() {
    if (kind == kFifo) {
      // A writer still waiting for a reader gets one, and ends.
      const int opened = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
      writer.join();
      if (opened >= 0) ::close(opened);
      return;
    }
    ::close(readEnd);  // a writer still writing fails with EPIPE, and ends
    if (kind == kStandardInput) {
      ::dup2(savedInput, 0);
      ::close(savedInput);
    }
    writer.join();
  }
  TFedInput(const TFedInput&) = delete;
  TFedInput& operator=(const TFedInput&) = delete;

  std::string path;  // what the command is given

 private:
  void WriteAll(int descriptor) const {
    for (std::size_t at = 0; at < bytes.size();) {
      const ssize_t wrote = ::write(descriptor, bytes.data() + at, bytes.size() - at);
      if (wrote <= 0) break;
      at += static_cast<std::size_t>(wrote);
    }
    ::close(descriptor);
  }

  TKind kind;
  std::string bytes;
  int readEnd = -1;
  int savedInput = -1;
  std::thread writer;
};
