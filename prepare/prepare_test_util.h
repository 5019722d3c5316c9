// Test helpers of nodeloom-prepare: a scratch folder, files written and
// read whole, a run of the command with its streams kept.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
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
