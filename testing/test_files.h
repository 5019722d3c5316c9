// Files for the tests: a whole file read into a string, a file written from
// one, a text cut into lines, a file of the test data folder, and a scratch
// folder of the test's own that goes with its contents.
//
// Every test binary runs its cases in parallel processes under CTest, so a
// scratch folder is always a fresh mkdtemp folder, never a fixed name.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The bytes of the file at `path`. Raises EFileError ("Cannot open file
// ...") when it cannot be read.
std::string ReadFile(const std::filesystem::path& path);

// The bytes of the file at `path`, or nullopt when there is no such file.
std::optional<std::string> ReadFileIfExists(const std::filesystem::path& path);

// Creates or replaces the file at `path` with `bytes`. Raises
// std::runtime_error naming the file when it cannot be written.
void WriteFile(const std::filesystem::path& path, std::string_view bytes);

// The lines of text, each ended by `lineEnd` ("\r\n" or "\n"), which is not
// part of the line. A last line without one counts too; a line end at the
// very end of the text opens no further line, so "" has no lines.
std::vector<std::string> SplitLines(std::string_view text, std::string_view lineEnd);

// The path of `name` inside the testdata/ folder beside the test's sources,
// which CTest hands each test in NODELOOM_TEST_DATA (nodeloom_add_test).
// Raises std::runtime_error when that variable is not set, as when a test
// binary is started by hand.
std::string TestDataPath(const std::string& name);

// A fresh folder below the system's temporary folder, named
// "nodeloom-PURPOSE-XXXXXX", removed with everything in it when the object
// goes. Raises std::runtime_error when it cannot be made.
class TScratchDir {
 public:
  explicit TScratchDir(std::string_view purpose = "test");
  ~TScratchDir();
  TScratchDir(const TScratchDir&) = delete;
  TScratchDir& operator=(const TScratchDir&) = delete;

  const std::filesystem::path& Path() const { return path; }
  // The path of `name` inside the folder, as a string.
  std::string File(const std::string& name) const { return (path / name).string(); }
  // Creates or replaces the file `name` inside the folder with `bytes`, as
  // WriteFile does, and returns its path.
  std::string Write(const std::string& name, std::string_view bytes) const;
  // The names of the folder's entries, sorted.
  std::vector<std::string> Entries() const;

 private:
  std::filesystem::path path;  // the folder, made by the constructor
};

// A scratch folder of this process, made at the first call and removed when
// the process ends. Fixed file names inside it never meet another process's
// files: under CTest every case is a process of its own, and other runs of
// the same tests on the machine have folders of their own.
const TScratchDir& ProcessScratchDir();
