// Test helpers of nodeloom-prepare: a scratch folder, files written and
// read whole, a run of the command with its streams kept.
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

// A fresh folder under the system's temporary folder, removed with its
// contents at the end.
class TScratchFolder {
 public:
  TScratchFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "nodeloom-prepare-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path = pattern;
  }
  ~TScratchFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
  TScratchFolder(const TScratchFolder&) = delete;
  TScratchFolder& operator=(const TScratchFolder&) = delete;

  // The path of name inside the folder.
  std::string operator/(const std::string& name) const { return (path / name).string(); }

  // Writes bytes to name inside the folder and returns its path.
  std::string Write(const std::string& name, const std::string& bytes) const {
    std::ofstream(path / name, std::ios::binary) << bytes;
    return (path / name).string();
  }

  // The names of the files in the folder, sorted.
  std::set<std::string> Files() const {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(path)) names.insert(entry.path().filename().string());
    return names;
  }

  std::filesystem::path path;  // the folder
};

// The bytes of the file at path.
inline std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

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

// The lines of text cut at CR LF (the last line end opens no line).
inline std::vector<std::string> SplitCrLf(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find("\r\n", start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 2;
  }
  return lines;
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
