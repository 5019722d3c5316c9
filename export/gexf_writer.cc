/*
 * Builds the GEXF text front to back in one string buffer: header, attribute declarations, nodes,
 * edges, closing tags. Nodes and edges refer back to the declared attribute ids, so the
 * declarations and the two loops must change together. Node i is joined by position with entry i
 * of the analysis and of each field's values, so those arrays must cover every node. The buffer is
 * offered to the sink after each node and edge, and a last flush ends the document.
 */
#include "export/gexf_writer.h"

#include <cmath>
#include <vector>

#include "export/node_data.h"
#include "export/text_escape.h"

namespace {

// Prints the channels in decimal, so {0xb4, 0x61, 0x0f} gives r 180, g 97, b 15.
std::string VizColour(TRgb colour) {
  return "<viz:color r=\"" + std::to_string(colour.red) + "\" g=\"" + std::to_string(colour.green) + "\" b=\"" +
         std::to_string(colour.blue) + "\"/>";
}

}  // namespace

// The 1 added to the degree keeps log2 defined for a node without edges, which gets size 2. Degree
// 2 gives 2 + 2 * 1.58496 = 5.16992, rounded to 5.17. The sum is taken in double, so the largest
// degree does not wrap to 0.
double GexfNodeSize(std::uint32_t degree) {
  return std::round((2.0 + 2.0 * std::log2(1.0 + static_cast<double>(degree))) * 100.0) / 100.0;
}

void WriteGexf(const TGraphDocument& doc, const TGraphAnalysis& analysis, TOutputSink& sink) {
  std::string out;
  // The extra 4096 bytes leave room for an element that runs past the piece size; a longer one
  // still only makes the string grow.
  out.reserve(TOutputSink::kPieceSize + 4096);
  out +=
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<gexf xmlns=\"http://www.gexf.net/1.2draft\" xmlns:viz=\"http://www.gexf.net/1.2draft/viz\""
      " xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\""
      " xsi:schemaLocation=\"http://www.gexf.net/1.2draft http://www.gexf.net/1.2draft/gexf.xsd\""
      " version=\"1.2\">\n"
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
      "      <attribute id=\"community\" title=\"community\" type=\"integer\"/>\n"
      "      <attribute id=\"degree\" title=\"degree\" type=\"integer\"/>\n";
  // Node data and ratings, when joined onto the document.
  for (std::size_t f = 0; f < doc.fields.size(); ++f) {
    // The id comes from the field's position, not its name, so names may repeat or hold any text.
    // The node loop builds the same id.
    out += "      <attribute id=\"f" + std::to_string(f) + "\" title=\"";
    AppendXmlEscaped(out, doc.fields[f].name);
    out += IsNumericField(doc.fields[f]) ? "\" type=\"double\"/>\n" : "\" type=\"string\"/>\n";
  }
  out +=
      "    </attributes>\n"
      "    <attributes class=\"edge\" mode=\"static\">\n"
      "      <attribute id=\"kind\" title=\"kind\" type=\"string\"/>\n";
  if (doc.hasRatings) out += "      <attribute id=\"rating\" title=\"rating\" type=\"double\"/>\n";
  out +=
      "    </attributes>\n"
      "    <nodes>\n";

  // A community's colour: by its kind and its rank within its kind.
  const std::uint32_t communities = analysis.userCommunities + analysis.itemCommunities;
  // Community numbers run through the users' first and then the items', and each must be below the
  // sum of both counts, as it is an index here.
  std::vector<std::uint32_t> members(communities);
  for (const std::uint32_t community : analysis.community) ++members[community];
  std::vector<std::string> communityColours(communities);
  for (std::uint32_t c = 0; c < communities; ++c) {
    const bool users = c < analysis.userCommunities;
    // With 14 user communities, community 14 is the items' rank 0 and takes the first palette
    // colour. AnalyseGraph numbers each kind's communities by falling size, so a low rank means a
    // large one.
    const std::uint32_t rank = users ? c : c - analysis.userCommunities;
    // A community of one node stays grey even at a low rank. The rank test also keeps the palette
    // index in range.
    const bool own = members[c] > 1 && rank < kColouredPerKind;
    communityColours[c] = VizColour(own ? kCommunityPalette[rank] : kOtherCommunityColour);
  }

  for (std::size_t i = 0; i < doc.nodes.size(); ++i) {
    const TDocNode& node = doc.nodes[i];
    const auto& degreeByKind = analysis.degree[i];
    // Linking edges are left out of the sum, so they affect neither the degree attribute nor the
    // node's size.
    const std::uint32_t degree = degreeByKind[static_cast<int>(TEdgeKind::kUserUser)] +
                                 degreeByKind[static_cast<int>(TEdgeKind::kItemItem)] +
                                 degreeByKind[static_cast<int>(TEdgeKind::kUserItem)];
    out += "      <node id=\"";
    // Edges name their ends by this same escaped name, so names must be unique within the
    // document.
    AppendXmlEscaped(out, node.name);
    out += "\" label=\"";
    AppendXmlEscaped(out, node.label);
    out += "\"><attvalues><attvalue for=\"kind\" value=\"";
    out += NodeKindName(node.kind);
    out += "\"/><attvalue for=\"community\" value=\"";
    out += std::to_string(analysis.community[i]);
    out += "\"/><attvalue for=\"degree\" value=\"";
    out += std::to_string(degree);
    out += "\"/>";
    for (std::size_t f = 0; f < doc.fields.size(); ++f) {
      const std::string& value = doc.fields[f].values[i];
      // An empty value means the node has none; written out, it would not parse as a number in a
      // double field.
      if (value.empty()) continue;
      out += "<attvalue for=\"f" + std::to_string(f) + "\" value=\"";
      AppendXmlEscaped(out, value);
      out += "\"/>";
    }
    out += "</attvalues>";
    out += communityColours[analysis.community[i]];
    out += "<viz:position x=\"";
    AppendShortestDouble(out, analysis.x[i]);
    out += "\" y=\"";
    AppendShortestDouble(out, analysis.y[i]);
    out += "\" z=\"0\"/><viz:size value=\"";
    AppendShortestDouble(out, GexfNodeSize(degree));
    out += "\"/></node>\n";
    sink.FlushIfFull(out);
  }
  out += "    </nodes>\n    <edges>\n";

  std::string edgeColours[kEdgeKindCount];
  for (std::size_t kind = 0; kind < kEdgeKindCount; ++kind) edgeColours[kind] = VizColour(doc.colours.edge[kind]);
  for (std::size_t i = 0; i < doc.edges.size(); ++i) {
    const TDocEdge& edge = doc.edges[i];
    out += "      <edge id=\"";
    // Two nodes may be joined by several edges of different kinds; the position keeps their ids
    // distinct.
    out += std::to_string(i);
    out += "\" source=\"";
    AppendXmlEscaped(out, doc.nodes[edge.source].name);
    out += "\" target=\"";
    AppendXmlEscaped(out, doc.nodes[edge.target].name);
    out += "\" weight=\"";
    AppendShortestDouble(out, analysis.EdgeWeight(edge));
    out += "\"><attvalues><attvalue for=\"kind\" value=\"";
    out += EdgeKindName(edge.kind);
    out += "\"/>";
    // A user-item edge's own weight is its rating, while the weight attribute above holds the
    // analysis's weak weight. A NaN or infinite rating is left out.
    if (edge.kind == TEdgeKind::kUserItem && std::isfinite(edge.weight)) {
      out += "<attvalue for=\"rating\" value=\"";
      AppendShortestDouble(out, edge.weight);
      out += "\"/>";
    }
    out += "</attvalues>";
    out += edgeColours[static_cast<int>(edge.kind)];
    if (edge.kind == TEdgeKind::kLink) out += "<viz:thickness value=\"0\"/>";
    out += "</edge>\n";
    sink.FlushIfFull(out);
  }
  out += "    </edges>\n  </graph>\n</gexf>\n";
  // Hands over whatever the last FlushIfFull left, with the closing tags.
  sink.Flush(out);
}
