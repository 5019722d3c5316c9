#include "testing/test_files.h"

#include <stdlib.h>

#include <algorithm>
#include <cstdlib>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <system_error>

#include "platform/file_io.h"

std::string ReadFile(const std::filesystem::path& path) {
  TFileBytes file = ReadWholeFile(path.string());
  return std::string(file.data.get(), file.size);
}

std::optional<std::string> ReadFileIfExists(const std::filesystem::path& path) {
  if (!std::filesystem::exists(path)) return std::nullopt;
  return ReadFile(path);
}

void WriteFile(const std::filesystem::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

std::vector<std::string> SplitLines(std::string_view text, std::string_view lineEnd) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find(lineEnd, start);
    if (end == std::string_view::npos) end = text.size();
    lines.emplace_back(text.substr(start, end - start));
    start = end + lineEnd.size();
  }
  return lines;
}

std::string TestDataPath(const std::string& name) {
  const char* folder = std::getenv("NODELOOM_TEST_DATA");
  if (folder == nullptr) throw std::runtime_error("NODELOOM_TEST_DATA is not set; run the test through ctest");
  return (std::filesystem::path(folder) / name).string();
}

TScratchDir::TScratchDir(std::string_view purpose) {
  std::string pattern =
      (std::filesystem::temp_directory_path() / ("nodeloom-" + std::string(purpose) + "-XXXXXX")).string();
  if (::mkdtemp(pattern.data()) == nullptr) {
    throw std::runtime_error("cannot make a folder like " + pattern + ": " + std::strerror(errno));
  }
  path = pattern;
}

TScratchDir::~TScratchDir() {
  std::error_code ignored;
  std::filesystem::remove_all(path, ignored);
}

std::string TScratchDir::Write(const std::string& name, std::string_view bytes) const {
  const std::string file = File(name);
  WriteFile(file, bytes);
  return file;
}

const TScratchDir& ProcessScratchDir() {
  static const TScratchDir folder("test");
  return folder;
}

std::vector<std::string> TScratchDir::Entries() const {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(path)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}
