#include "export/test_support.h"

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
