#include "export/graphml_writer.h"

#include <cmath>
#include <string_view>

#include "export/text_escape.h"

void WriteGraphMl(const TGraphDocument& doc, TOutputSink& sink) {
  std::string out;
  out.reserve(TOutputSink::kPieceSize + 4096);
  out +=
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<graphml xmlns=\"http://graphml.graphdrawing.org/xmlns\""
      " xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\""
      " xsi:schemaLocation=\"http://graphml.graphdrawing.org/xmlns"
      " http://graphml.graphdrawing.org/xmlns/1.0/graphml.xsd\">\n"
      "  <key id=\"kind\" for=\"node\" attr.name=\"kind\" attr.type=\"string\"/>\n"
      "  <key id=\"label\" for=\"node\" attr.name=\"label\" attr.type=\"string\"/>\n"
      "  <key id=\"colour\" for=\"node\" attr.name=\"colour\" attr.type=\"string\"/>\n"
      "  <key id=\"ekind\" for=\"edge\" attr.name=\"kind\" attr.type=\"string\"/>\n"
      "  <key id=\"weight\" for=\"edge\" attr.name=\"weight\" attr.type=\"double\"/>\n"
      "  <key id=\"ecolour\" for=\"edge\" attr.name=\"colour\" attr.type=\"string\"/>\n"
      "  <graph id=\"";
  AppendXmlEscaped(out, doc.graphId);
  out += "\" edgedefault=\"undirected\">\n";

  for (const TDocNode& node : doc.nodes) {
    out += "    <node id=\"";
    AppendXmlEscaped(out, node.name);
    out += "\"><data key=\"kind\">";
    out += NodeKindName(node.kind);
    out += "</data><data key=\"label\">";
    AppendXmlEscaped(out, node.label);
    out += "</data><data key=\"colour\">";
    out += RgbToHex(doc.colours.NodeColour(node.kind));
    out += "</data></node>\n";
    sink.FlushIfFull(out);
  }

  std::string edgeColours[kEdgeKindCount];
  for (std::size_t kind = 0; kind < kEdgeKindCount; ++kind) edgeColours[kind] = RgbToHex(doc.colours.edge[kind]);
  for (std::size_t i = 0; i < doc.edges.size(); ++i) {
    const TDocEdge& edge = doc.edges[i];
    out += "    <edge id=\"e";
    out += std::to_string(i);
    out += "\" source=\"";
    AppendXmlEscaped(out, doc.nodes[edge.source].name);
    out += "\" target=\"";
    AppendXmlEscaped(out, doc.nodes[edge.target].name);
    out += "\"><data key=\"ekind\">";
    out += EdgeKindName(edge.kind);
    out += "</data>";
    if (edge.kind == TEdgeKind::kUserUser || edge.kind == TEdgeKind::kItemItem) {
      out += "<data key=\"weight\">";
      AppendShortestDouble(out, edge.weight);
      out += "</data>";
    }
    out += "<data key=\"ecolour\">";
    out += edgeColours[static_cast<int>(edge.kind)];
    out += "</data></edge>\n";
    sink.FlushIfFull(out);
  }
  out += "  </graph>\n</graphml>\n";
  sink.Flush(out);
}
