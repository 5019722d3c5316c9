#include "driver/viewer_files.h"

#include <string>

#include "graph/graphxml.h"

std::string EscapeFileNameAsUrl(std::string_view fileName) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string url;
  url.reserve(fileName.size());
  for (const char c : fileName) {
    const auto byte = static_cast<unsigned char>(c);
    const bool kept = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9') ||
                      byte == '-' || byte == '.' || byte == '_' || byte == '~' || byte == '/';
    if (kept) {
      url += c;
    } else {
      url += '%';
      url += kHex[byte >> 4];
      url += kHex[byte & 0x0F];
    }
  }
  return url;
}

void AppendViewerPage(TTextList& lines, std::string_view graphId, std::string_view xmlFileName,
                      std::string_view propertiesFileName) {
  std::string title = EscapeMarkup(graphId);
  // The applet resolves each name as a URL against the page, so a name's
  // '#', '?', '%' or ':' would otherwise name something else.
  std::string document = EscapeMarkup(EscapeFileNameAsUrl(xmlFileName));
  std::string properties = EscapeMarkup(EscapeFileNameAsUrl(propertiesFileName));
  lines.Append("<html>");
  lines.Append("  <head>");
  lines.AppendJoined({"    <title>", title, "</title>"});
  lines.Append("  </head>");
  lines.Append("  <body>");
  lines.Append(
      "    <applet code=\"hypergraph.applications.hexplorer.HExplorerApplet\" align=\"baseline\" "
      "archive=\"hyperapplet.jar\" width=\"800\" height=\"600\">");
  lines.AppendJoined({"      <param name=\"file\" value=\"", document, "\">"});
  lines.AppendJoined({"      <param name=\"properties\" value=\"", properties, "\">"});
  lines.Append("    </applet>");
  lines.Append("  </body>");
  lines.Append("</html>");
}

void AppendViewerProperties(TTextList& lines) {
  // "ＭＳ Ｐゴシック" (fullwidth M S, a blank, fullwidth P, katakana go shi
  // small-tsu ku) in Shift_JIS, the code page the viewer reads the file in.
  static constexpr char kFontNameShiftJis[] = "\x82\x6C\x82\x72\x20\x82\x6F\x83\x53\x83\x56\x83\x62\x83\x4E";

  lines.Append("; layout settings");
  lines.Append("hypergraph.visualnet.layout.class=hypergraph.visualnet.TreeLayout");
  lines.Append("hypergraph.visualnet.layout.expandingEnabled=false");
  lines.Append("hypergraph.visualnet.layout.initiallyExpanded=4");
  lines.Append("hypergraph.visualnet.TreeLayout.maxangle=360");
  lines.Append("hypergraph.visualnet.TreeLayout.mindistance=0.7");
  lines.Append("hypergraph.visualnet.TreeLayout.defaultSize=0.7");
  lines.Append("");
  lines.Append("; settings for the text.");
  lines.AppendJoined({"hypergraph.hyperbolic.text.fontName=", kFontNameShiftJis});
  lines.Append("hypergraph.hyperbolic.text.size1=14");
  lines.Append("hypergraph.hyperbolic.text.scale1=0.7");
  lines.Append("hypergraph.hyperbolic.text.size2=10");
  lines.Append("hypergraph.hyperbolic.text.scale2=0.3");
  lines.Append("hypergraph.hyperbolic.text.size3=8");
  lines.Append("hypergraph.hyperbolic.text.scale3=0.1");
  lines.Append("hypergraph.hyperbolic.text.size4=0");
  lines.Append("hypergraph.hyperbolic.line.color=#000000");
  lines.Append("hypergraph.hyperbolic.text.color=#000000");
  lines.Append("hypergraph.hyperbolic.text.background=#000000");
  lines.Append("hypergraph.hyperbolic.background.color=#ffffff");
  lines.Append("");
  lines.Append("; settings for HExplorerApplet");
  lines.Append("hypergraph.examples.hexplorer.GraphPanel.target=_blank");
}
