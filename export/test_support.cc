#include "export/test_support.h"

#include <stdexcept>
#include <string_view>

namespace {

// The lines of testdata/sample.xml, a document that nodeloom wrote
// (export/tools/update_fixtures.sh makes it, and a test keeps it current).
const std::vector<std::string>& SampleLines() {
  static const std::vector<std::string> lines = [] {
    return SplitLines(ReadFile(TestDataPath("sample.xml")), "\r\n");
  }();
  return lines;
}

// The index of the first of `lines` that starts with `start`.
std::size_t IndexOf(const std::vector<std::string>& lines, std::string_view start) {
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (std::string_view(lines[i]).starts_with(start)) return i;
  }
  throw std::runtime_error("testdata/sample.xml has no line starting with " + std::string(start));
}

}  // namespace

std::string MakeDocument(const std::vector<std::string>& body, const std::string& graphId) {
  const std::vector<std::string>& sample = SampleLines();
  const std::size_t graph = IndexOf(sample, "  <graph id=\"");
  // The style block ends with an empty line, after which the nodes start.
  const std::size_t afterStyle = IndexOf(sample, "    </style>") + 2;
  if (sample.size() < afterStyle + 2) throw std::runtime_error("testdata/sample.xml ends inside its style block");
  std::vector<std::string> lines(sample.begin(), sample.begin() + static_cast<std::ptrdiff_t>(graph));
  lines.push_back("  <graph id=\"" + graphId + "\">");
  lines.insert(lines.end(), sample.begin() + static_cast<std::ptrdiff_t>(graph) + 1,
               sample.begin() + static_cast<std::ptrdiff_t>(afterStyle));
  lines.insert(lines.end(), body.begin(), body.end());
  lines.insert(lines.end(), sample.end() - 2, sample.end());
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}
