// Helpers shared by the export tests: documents in nodeloom's exact form and
// a scratch directory.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

// A whole document: nodeloom's 19 header and style lines (graph id `graphId`),
// then `body` (its first line is line 20), then the closing lines; CR LF
// after every line.
std::string MakeDocument(const std::vector<std::string>& body, const std::string& graphId = "ratings");

// The path of a file in export/testdata.
std::string TestDataPath(const std::string& name);

// A fresh directory, removed with its contents when the object goes.
class TScratchDir {
 public:
  TScratchDir();
  ~TScratchDir();
  TScratchDir(const TScratchDir&) = delete;
  TScratchDir& operator=(const TScratchDir&) = delete;

  const std::filesystem::path& Path() const { return path; }
  std::string File(const std::string& name) const { return (path / name).string(); }
  // The names of the directory's entries, sorted.
  std::vector<std::string> Entries() const;

 private:
  std::filesystem::path path;
};

void WriteFile(const std::string& path, const std::string& bytes);
std::string ReadFile(const std::string& path);

