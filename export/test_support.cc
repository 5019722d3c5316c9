#include "export/test_support.h"

#include <stdlib.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

std::string MakeDocument(const std::vector<std::string>& body, const std::string& graphId) {
  std::vector<std::string> lines = {
      "<?xml version=\"1.0\"?>",
      "",
      "<!DOCTYPE GraphXML SYSTEM \"GraphXML.dtd\">",
      "",
      "<GraphXML>",
      "  <graph id=\"" + graphId + "\">",
      "",
      "    <style>",
      "      <line tag=\"node\" class=\"rowNode\" colour=\"#000000\" />",
      "      <fill tag=\"node\" class=\"rowNode\" colour=\"#ffdddd\" xlink:href=\"row_image.png\" />",
      "",
      "      <line tag=\"node\" class=\"columnNode\" colour=\"#000000\" />",
      "      <fill tag=\"node\" class=\"columnNode\" colour=\"#ddddff\" xlink:href=\"column_image.png\" />",
      "",
      "      <line tag=\"edge\" class=\"rowEdge\" linewidth=\"1\" linestyle=\"line\" colour=\"#ff0000\" />",
      "      <line tag=\"edge\" class=\"columnEdge\" linewidth=\"1\" linestyle=\"line\" colour=\"#0000ff\" />",
      "      <line tag=\"edge\" class=\"refEdge\" linewidth=\"1\" linestyle=\"line\" colour=\"#bbbbbb\" />",
      "    </style>",
      "",
  };
  lines.insert(lines.end(), body.begin(), body.end());
  lines.push_back("  </graph>");
  lines.push_back("</GraphXML>");
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

std::string TestDataPath(const std::string& name) {
  const char* dir = std::getenv("NODELOOM_TEST_DATA");
  if (dir == nullptr) throw std::runtime_error("NODELOOM_TEST_DATA is not set");
  return std::string(dir) + "/" + name;
}

TScratchDir::TScratchDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "nodeloom-export-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path = pattern;
}

TScratchDir::~TScratchDir() {
  std::error_code ignored;
  std::filesystem::remove_all(path, ignored);
}

std::vector<std::string> TScratchDir::Entries() const {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(path)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
  if (!out) throw std::runtime_error("cannot write " + path);
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}
