#include "export/viewer_page.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "export/text_escape.h"
#include "export/viewer_assets.h"

namespace {

constexpr std::string_view kTitleMarker = "<!--nodeloom:title-->";
constexpr std::string_view kDataMarker = "<!--nodeloom:data-->";
constexpr std::string_view kScriptMarker = "<!--nodeloom:script-->";

void AppendIndex(std::string& out, std::uint32_t index) {
  char buffer[16];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, index);
  out.append(buffer, result.ptr);
}

void AppendList(std::string& out, std::string_view key, const std::vector<std::uint32_t>& values) {
  out += ",\"";
  out += key;
  out += "\":[";
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (i > 0) out += ',';
    AppendIndex(out, values[i]);
  }
  out += ']';
}

void AppendWeights(std::string& out, std::string_view key, const std::vector<double>& weights) {
  out += ",\"";
  out += key;
  out += "\":[";
  for (std::size_t i = 0; i < weights.size(); ++i) {
    if (i > 0) out += ',';
    // JSON has no infinities; such a similarity is shown without a value.
    if (std::isfinite(weights[i])) {
      AppendShortestDouble(out, weights[i]);
    } else {
      out += "null";
    }
  }
  out += ']';
}

void AppendColour(std::string& out, std::string_view key, TRgb colour, bool first = false) {
  if (!first) out += ',';
  out += '"';
  out += key;
  out += "\":\"";
  out += RgbToHex(colour);
  out += '"';
}

// Replaces the one `marker` of `page`, which must come after `from`.
std::size_t AppendUpTo(std::string& out, std::string_view page, std::size_t from, std::string_view marker) {
  const std::size_t at = page.find(marker, from);
  out.append(page.substr(from, at - from));
  return at + marker.size();
}

// The node data: per field its name, whether it holds lists, its distinct
// values (the first always "", no value) and per user and per item the
// number of its value in them.
void AppendFields(std::string& out, const TGraphDocument& doc) {
  out += ",\"fields\":[";
  for (std::size_t f = 0; f < doc.fields.size(); ++f) {
    const TNodeField& field = doc.fields[f];
    std::vector<std::string_view> values{""};
    std::unordered_map<std::string_view, std::uint32_t> number{{"", 0}};
    std::vector<std::uint32_t> of[2];
    for (std::size_t i = 0; i < doc.nodes.size(); ++i) {
      const auto [at, fresh] = number.emplace(field.values[i], static_cast<std::uint32_t>(values.size()));
      if (fresh) values.push_back(field.values[i]);
      // Nodes come in document order, so each kind's list in its own.
      of[static_cast<int>(doc.nodes[i].kind)].push_back(at->second);
    }
    out += f > 0 ? ",{\"name\":" : "{\"name\":";
    AppendJsonString(out, field.name);
    out += field.list ? ",\"list\":true,\"values\":[" : ",\"list\":false,\"values\":[";
    for (std::size_t v = 0; v < values.size(); ++v) {
      if (v > 0) out += ',';
      AppendJsonString(out, values[v]);
    }
    out += ']';
    AppendList(out, "users", of[0]);
    AppendList(out, "items", of[1]);
    out += '}';
  }
  out += ']';
}

}  // namespace

std::string WriteViewerData(const TGraphDocument& doc, const TGraphAnalysis& analysis) {
  // Users and items are numbered apart, each from 0 in document order.
  std::vector<std::uint32_t> kindIndex(doc.nodes.size());
  std::vector<std::string_view> labels[2];
  std::vector<double> positions[2];
  std::vector<std::uint32_t> communities[2];
  for (std::size_t i = 0; i < doc.nodes.size(); ++i) {
    const int kind = static_cast<int>(doc.nodes[i].kind);
    kindIndex[i] = static_cast<std::uint32_t>(labels[kind].size());
    labels[kind].push_back(doc.nodes[i].label);
    positions[kind].push_back(analysis.x[i]);
    positions[kind].push_back(analysis.y[i]);
    communities[kind].push_back(analysis.community[i]);
  }
  std::vector<std::uint32_t> ends[3];
  std::vector<double> weights[3];
  std::size_t links = 0;
  for (const TDocEdge& edge : doc.edges) {
    if (edge.kind == TEdgeKind::kLink) {
      ++links;
      continue;
    }
    const int kind = static_cast<int>(edge.kind);
    ends[kind].push_back(kindIndex[edge.source]);
    ends[kind].push_back(kindIndex[edge.target]);
    weights[kind].push_back(edge.weight);
  }

  std::string out;
  out.reserve(256 + doc.nodes.size() * 24 + doc.edges.size() * 16);
  out += "{\"id\":";
  AppendJsonString(out, doc.graphId);
  out += ",\"colours\":{";
  AppendColour(out, "user", doc.colours.userFill, true);
  AppendColour(out, "item", doc.colours.itemFill);
  AppendColour(out, "userUser", doc.colours.EdgeColour(TEdgeKind::kUserUser));
  AppendColour(out, "itemItem", doc.colours.EdgeColour(TEdgeKind::kItemItem));
  AppendColour(out, "userItem", doc.colours.EdgeColour(TEdgeKind::kUserItem));
  out += '}';
  for (int kind = 0; kind < 2; ++kind) {
    out += kind == 0 ? ",\"users\":[" : ",\"items\":[";
    for (std::size_t i = 0; i < labels[kind].size(); ++i) {
      if (i > 0) out += ',';
      AppendJsonString(out, labels[kind][i]);
    }
    out += ']';
  }
  AppendList(out, "userUser", ends[static_cast<int>(TEdgeKind::kUserUser)]);
  AppendWeights(out, "userUserWeights", weights[static_cast<int>(TEdgeKind::kUserUser)]);
  AppendList(out, "itemItem", ends[static_cast<int>(TEdgeKind::kItemItem)]);
  AppendWeights(out, "itemItemWeights", weights[static_cast<int>(TEdgeKind::kItemItem)]);
  AppendList(out, "userItem", ends[static_cast<int>(TEdgeKind::kUserItem)]);
  if (doc.hasRatings) AppendWeights(out, "userItemWeights", weights[static_cast<int>(TEdgeKind::kUserItem)]);
  out += ",\"links\":";
  out += std::to_string(links);
  AppendWeights(out, "userXY", positions[0]);
  AppendWeights(out, "itemXY", positions[1]);
  AppendList(out, "userCommunity", communities[0]);
  AppendList(out, "itemCommunity", communities[1]);
  AppendList(out, "communities", {analysis.userCommunities, analysis.itemCommunities});
  if (!doc.fields.empty()) AppendFields(out, doc);
  out += '}';
  return out;
}

void WriteViewerPage(const TGraphDocument& doc, const TGraphAnalysis& analysis, TOutputSink& sink) {
  const std::string_view page = kViewerPageTemplate;
  std::string out;
  std::size_t from = AppendUpTo(out, page, 0, kTitleMarker);
  AppendXmlEscaped(out, doc.graphId.empty() ? std::string_view("nodeloom graph") : std::string_view(doc.graphId));
  from = AppendUpTo(out, page, from, kDataMarker);
  sink.Flush(out);
  sink.Write(WriteViewerData(doc, analysis));
  from = AppendUpTo(out, page, from, kScriptMarker);
  sink.Flush(out);
  sink.Write(kViewerScript);
  out.append(page.substr(from));
  sink.Flush(out);
}
