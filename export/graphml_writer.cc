/*
 * Builds the GraphML text in one string and passes it to the sink as it grows: key declarations
 * first, then the nodes, then the edges. Each data element names a key by id, so the ids in the
 * declarations and in the two loops must stay in step. The analysis and the joined fields are read
 * by node position, so they must cover every entry of doc.nodes.
 */
#include "export/graphml_writer.h"

#include <cmath>
#include <string_view>

#include "export/node_data.h"
#include "export/text_escape.h"

void WriteGraphMl(const TGraphDocument& doc, const TGraphAnalysis& analysis, TOutputSink& sink) {
  std::string out;
  out.reserve(TOutputSink::kPieceSize + 4096);
  // Nodes and edges both show attributes named "kind" and "colour", but a key id must be unique in
  // the document, hence "ekind" and "ecolour" for the edges.
  out +=
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<graphml xmlns=\"http://graphml.graphdrawing.org/xmlns\""
      " xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\""
      " xsi:schemaLocation=\"http://graphml.graphdrawing.org/xmlns"
      " http://graphml.graphdrawing.org/xmlns/1.0/graphml.xsd\">\n"
      "  <key id=\"kind\" for=\"node\" attr.name=\"kind\" attr.type=\"string\"/>\n"
      "  <key id=\"label\" for=\"node\" attr.name=\"label\" attr.type=\"string\"/>\n"
      "  <key id=\"colour\" for=\"node\" attr.name=\"colour\" attr.type=\"string\"/>\n"
      "  <key id=\"community\" for=\"node\" attr.name=\"community\" attr.type=\"int\"/>\n"
      "  <key id=\"degree\" for=\"node\" attr.name=\"degree\" attr.type=\"int\"/>\n"
      "  <key id=\"simdegree\" for=\"node\" attr.name=\"similarity_degree\" attr.type=\"int\"/>\n"
      "  <key id=\"uidegree\" for=\"node\" attr.name=\"user_item_degree\" attr.type=\"int\"/>\n"
      "  <key id=\"x\" for=\"node\" attr.name=\"x\" attr.type=\"double\"/>\n"
      "  <key id=\"y\" for=\"node\" attr.name=\"y\" attr.type=\"double\"/>\n"
      "  <key id=\"ekind\" for=\"edge\" attr.name=\"kind\" attr.type=\"string\"/>\n"
      "  <key id=\"weight\" for=\"edge\" attr.name=\"weight\" attr.type=\"double\"/>\n"
      "  <key id=\"ecolour\" for=\"edge\" attr.name=\"colour\" attr.type=\"string\"/>\n";
  // Node data and ratings, when joined onto the document.
  for (std::size_t f = 0; f < doc.fields.size(); ++f) {
    // The id comes from the field's position (f0, f1, ...), so a field name with blanks or one
    // equal to a built-in key cannot spoil it.
    out += "  <key id=\"f" + std::to_string(f) + "\" for=\"node\" attr.name=\"";
    AppendXmlEscaped(out, doc.fields[f].name);
    // A key has one type for all its values, so it is chosen per field.
    out += IsNumericField(doc.fields[f]) ? "\" attr.type=\"double\"/>\n" : "\" attr.type=\"string\"/>\n";
  }
  if (doc.hasRatings) out += "  <key id=\"rating\" for=\"edge\" attr.name=\"rating\" attr.type=\"double\"/>\n";
  out += "  <graph id=\"";
  AppendXmlEscaped(out, doc.graphId);
  out += "\" edgedefault=\"undirected\">\n";

  for (std::size_t i = 0; i < doc.nodes.size(); ++i) {
    const TDocNode& node = doc.nodes[i];
    const auto& degree = analysis.degree[i];
    // Linking edges are left out of every count: 3 user-user, 2 user-item and 1 link edge give
    // similarity 3 and a written degree of 5.
    const std::uint32_t similarity =
        degree[static_cast<int>(TEdgeKind::kUserUser)] + degree[static_cast<int>(TEdgeKind::kItemItem)];
    const std::uint32_t userItem = degree[static_cast<int>(TEdgeKind::kUserItem)];
    out += "    <node id=\"";
    AppendXmlEscaped(out, node.name);
    out += "\"><data key=\"kind\">";
    out += NodeKindName(node.kind);
    out += "</data><data key=\"label\">";
    AppendXmlEscaped(out, node.label);
    out += "</data><data key=\"colour\">";
    out += RgbToHex(doc.colours.NodeColour(node.kind));
    out += "</data><data key=\"community\">";
    out += std::to_string(analysis.community[i]);
    out += "</data><data key=\"degree\">";
    out += std::to_string(similarity + userItem);
    out += "</data><data key=\"simdegree\">";
    out += std::to_string(similarity);
    out += "</data><data key=\"uidegree\">";
    out += std::to_string(userItem);
    out += "</data><data key=\"x\">";
    AppendShortestDouble(out, analysis.x[i]);
    out += "</data><data key=\"y\">";
    AppendShortestDouble(out, analysis.y[i]);
    out += "</data>";
    for (std::size_t f = 0; f < doc.fields.size(); ++f) {
      const std::string& value = doc.fields[f].values[i];
      // A node without a value gets no element, as empty text would not be a valid double.
      if (value.empty()) continue;
      out += "<data key=\"f" + std::to_string(f) + "\">";
      AppendXmlEscaped(out, value);
      out += "</data>";
    }
    out += "</node>\n";
    sink.FlushIfFull(out);
  }

  // Converted once per kind rather than once per edge.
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
    out += "<data key=\"weight\">";
    // Not edge.weight itself, which is NaN for a link and may hold a rating on a user-item edge.
    AppendShortestDouble(out, analysis.EdgeWeight(edge));
    out += "</data><data key=\"ecolour\">";
    out += edgeColours[static_cast<int>(edge.kind)];
    out += "</data>";
    // The reader leaves this weight NaN, so a finite one is a joined rating. doc.hasRatings must
    // then be true, or the element would refer to an undeclared key.
    if (edge.kind == TEdgeKind::kUserItem && std::isfinite(edge.weight)) {
      out += "<data key=\"rating\">";
      AppendShortestDouble(out, edge.weight);
      out += "</data>";
    }
    out += "</edge>\n";
    sink.FlushIfFull(out);
  }
  out += "  </graph>\n</graphml>\n";
  // Hands over whatever text the loops left in the string, along with the closing tags.
  sink.Flush(out);
}
