#include "export/gexf_writer.h"

#include "export/text_escape.h"

namespace {

std::string VizColour(TRgb colour) {
  return "<viz:color r=\"" + std::to_string(colour.red) + "\" g=\"" + std::to_string(colour.green) +
         "\" b=\"" + std::to_string(colour.blue) + "\"/>";
}

}  // namespace

void WriteGexf(const TGraphDocument& doc, TOutputSink& sink) {
  std::string out;
  out.reserve(TOutputSink::kPieceSize + 4096);
  out +=
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<gexf xmlns=\"http://gexf.net/1.3\" xmlns:viz=\"http://gexf.net/1.3/viz\""
      " xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\""
      " xsi:schemaLocation=\"http://gexf.net/1.3 http://gexf.net/1.3/gexf.xsd\" version=\"1.3\">\n"
      "  <meta>\n"
      "    <creator>nodeloom-export</creator>\n"
      "    <description>";
  AppendXmlEscaped(out, doc.graphId);
  out +=
      "</description>\n"
      "  </meta>\n"
      "  <graph defaultedgetype=\"undirected\" mode=\"static\">\n"
      "    <attributes class=\"node\" mode=\"static\">\n"
      "      <attribute id=\"kind\" title=\"kind\" type=\"string\"/>\n"
      "    </attributes>\n"
      "    <attributes class=\"edge\" mode=\"static\">\n"
      "      <attribute id=\"kind\" title=\"kind\" type=\"string\"/>\n"
      "    </attributes>\n"
      "    <nodes>\n";
  const std::string nodeColours[] = {VizColour(doc.colours.userFill), VizColour(doc.colours.itemFill)};
  for (const TDocNode& node : doc.nodes) {
    out += "      <node id=\"";
    AppendXmlEscaped(out, node.name);
    out += "\" label=\"";
    AppendXmlEscaped(out, node.label);
    out += "\"><attvalues><attvalue for=\"kind\" value=\"";
    out += NodeKindName(node.kind);
    out += "\"/></attvalues>";
    out += nodeColours[static_cast<int>(node.kind)];
    out += "</node>\n";
    sink.FlushIfFull(out);
  }
  out += "    </nodes>\n    <edges>\n";

  std::string edgeColours[kEdgeKindCount];
  for (std::size_t kind = 0; kind < kEdgeKindCount; ++kind) edgeColours[kind] = VizColour(doc.colours.edge[kind]);
  for (std::size_t i = 0; i < doc.edges.size(); ++i) {
    const TDocEdge& edge = doc.edges[i];
    out += "      <edge id=\"";
    out += std::to_string(i);
    out += "\" source=\"";
    AppendXmlEscaped(out, doc.nodes[edge.source].name);
    out += "\" target=\"";
    AppendXmlEscaped(out, doc.nodes[edge.target].name);
    out += '"';
    if (edge.kind == TEdgeKind::kUserUser || edge.kind == TEdgeKind::kItemItem) {
      out += " weight=\"";
      AppendShortestDouble(out, edge.weight);
      out += '"';
    }
    out += "><attvalues><attvalue for=\"kind\" value=\"";
    out += EdgeKindName(edge.kind);
    out += "\"/></attvalues>";
    out += edgeColours[static_cast<int>(edge.kind)];
    if (edge.kind == TEdgeKind::kLink) out += "<viz:thickness value=\"0\"/>";
    out += "</edge>\n";
    sink.FlushIfFull(out);
  }
  out += "    </edges>\n  </graph>\n</gexf>\n";
  sink.Flush(out);
}
