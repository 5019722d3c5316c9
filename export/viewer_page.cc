#include "export/viewer_page.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <type_traits>
#include <unordered_map>
#include <utility>

#include "export/text_escape.h"
#include "export/viewer_assets.h"
#include "platform/parallel.h"

namespace {

constexpr std::string_view kTitleMarker = "<!--nodeloom:title-->";
constexpr std::string_view kDataMarker = "<!--nodeloom:data-->";
constexpr std::string_view kArraysMarker = "<!--nodeloom:arrays-->";
constexpr std::string_view kScriptMarker = "<!--nodeloom:script-->";

// Typed arrays start at multiples of this many bytes of the block, so a
// Float64Array can be a view of it.
constexpr std::size_t kArrayAlignment = 8;
// Decimal places tried for similarities and positions held as integers.
constexpr int kMostDecimals = 9;

// The numbers of the page as one block of little-endian values, and the
// "arrays" entries that say where each list lies in it and how it is held.
class TArrayBlock {
 public:
  // Indices and counts: a Uint32Array on the page, held in the block in the
  // narrowest of 8, 16 and 32 bits that holds its largest value.
  void AddCounts(std::string_view key, const std::vector<std::uint32_t>& values) {
    const std::uint32_t largest = values.empty() ? 0 : *std::max_element(values.begin(), values.end());
    if (largest <= 0xff) return Append<std::uint8_t>(key, "Uint32", "Uint8", 0, values);
    if (largest <= 0xffff) return Append<std::uint16_t>(key, "Uint32", "Uint16", 0, values);
    Append<std::uint32_t>(key, "Uint32", "Uint32", 0, values);
  }

  // Values that must reach the page exactly: a Float64Array there. When
  // every value v is n / 10^d for an integer n (as a double division gives
  // it, bit for bit), the block holds the n in the narrowest of 8, 16 and 32
  // bits with "scale": 10^d, the smallest d that does; the page divides.
  void AddExact(std::string_view key, const std::vector<double>& values) {
    double scale = 1;
    for (int decimals = 0; decimals <= kMostDecimals; ++decimals, scale *= 10) {
      std::vector<std::int32_t> scaled;
      if (!Scaled(values, scale, scaled)) continue;
      const auto [low, high] = std::minmax_element(scaled.begin(), scaled.end());
      const std::int32_t least = scaled.empty() ? 0 : *low;
      const std::int32_t most = scaled.empty() ? 0 : *high;
      if (least >= -0x80 && most <= 0x7f) return Append<std::int8_t>(key, "Float64", "Int8", scale, scaled);
      if (least >= -0x8000 && most <= 0x7fff) return Append<std::int16_t>(key, "Float64", "Int16", scale, scaled);
      return Append<std::int32_t>(key, "Float64", "Int32", scale, scaled);
    }
    Append<double>(key, "Float64", "Float64", 0, values);
  }

  // Values the page may hold to 24 bits: a Float32Array.
  void AddFloat32(std::string_view key, const std::vector<float>& values) {
    Append<float>(key, "Float32", "Float32", 0, values);
  }

  const std::string& Bytes() const { return bytes; }
  const std::string& Descriptor() const { return descriptor; }

 private:
  // Whether every value is an integer over `scale` that fits 32 bits; those
  // integers in `scaled`.
  static bool Scaled(const std::vector<double>& values, double scale, std::vector<std::int32_t>& scaled) {
    scaled.reserve(values.size());
    for (const double value : values) {
      const double n = std::nearbyint(value * scale);
      if (!(std::fabs(n) <= 2147483647.0)) return false;
      // From the integer the page reads, so a -0 (read back as 0) is refused.
      const double back = static_cast<double>(static_cast<std::int32_t>(n)) / scale;
      if (std::bit_cast<std::uint64_t>(back) != std::bit_cast<std::uint64_t>(value)) return false;
      scaled.push_back(static_cast<std::int32_t>(n));
    }
    return true;
  }

  template <typename TStored, typename TValue>
  void Append(std::string_view key, const char* type, const char* stored, double scale,
              const std::vector<TValue>& values) {
    if (!descriptor.empty()) descriptor += ',';
    descriptor += "{\"key\":";
    AppendJsonString(descriptor, key);
    descriptor += ",\"type\":\"";
    descriptor += type;
    descriptor += "\"";
    if (std::string_view(type) != stored) {
      descriptor += ",\"stored\":\"";
      descriptor += stored;
      descriptor += "\"";
    }
    if (scale != 0) {
      descriptor += ",\"scale\":";
      AppendShortestDouble(descriptor, scale);
    }
    descriptor += ",\"offset\":" + std::to_string(bytes.size()) + ",\"length\":" + std::to_string(values.size()) + '}';
    const std::size_t at = bytes.size();
    bytes.resize(at + values.size() * sizeof(TStored));
    char* out = bytes.data() + at;
    for (const TValue value : values) {
      using TBits =
          std::conditional_t<sizeof(TStored) == 8, std::uint64_t,
                             std::conditional_t<sizeof(TStored) == 4, std::uint32_t,
                                                std::conditional_t<sizeof(TStored) == 2, std::uint16_t, std::uint8_t>>>;
      const auto bits = std::bit_cast<TBits>(static_cast<TStored>(value));
      for (std::size_t b = 0; b < sizeof(TStored); ++b) *out++ = static_cast<char>((bits >> (8 * b)) & 0xff);
    }
    bytes.resize((bytes.size() + kArrayAlignment - 1) / kArrayAlignment * kArrayAlignment, '\0');
  }

  std::string bytes;
  std::string descriptor;
};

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

// Per node (as doc.nodes): its user-item edges in the document.
std::vector<std::uint32_t> RatingCounts(const TGraphDocument& doc) {
  std::vector<std::uint32_t> counts(doc.nodes.size(), 0);
  for (const TDocEdge& edge : doc.edges) {
    if (edge.kind != TEdgeKind::kUserItem) continue;
    ++counts[edge.source];
    ++counts[edge.target];
  }
  return counts;
}

// The map of communities (see the header), added to `block`.
void AddCommunityMap(const TGraphDocument& doc, const TGraphAnalysis& analysis,
                     const std::vector<std::uint32_t>& ratings, const std::vector<std::uint32_t>& kindIndex,
                     TArrayBlock& block) {
  const std::size_t total = std::size_t{analysis.userCommunities} + analysis.itemCommunities;
  std::vector<double> strength(doc.nodes.size(), 0.0);
  for (const TDocEdge& edge : doc.edges) {
    if (edge.kind != TEdgeKind::kUserUser && edge.kind != TEdgeKind::kItemItem) continue;
    if (!std::isfinite(edge.weight)) continue;
    strength[edge.source] += std::max(0.0, edge.weight);
    strength[edge.target] += std::max(0.0, edge.weight);
  }
  // True when node a names its community before node b.
  const auto namesBefore = [&](std::uint32_t a, std::uint32_t b) {
    if (ratings[a] != ratings[b]) return ratings[a] > ratings[b];
    if (strength[a] != strength[b]) return strength[a] > strength[b];
    return a < b;
  };

  std::vector<std::uint32_t> size(total, 0);
  std::vector<std::uint32_t> named(total * kNamedMembers, kNoMember);
  std::vector<double> sumX(total, 0.0);
  std::vector<double> sumY(total, 0.0);
  for (std::uint32_t node = 0; node < doc.nodes.size(); ++node) {
    const std::uint32_t c = analysis.community[node];
    ++size[c];
    sumX[c] += analysis.x[node];
    sumY[c] += analysis.y[node];
    // named holds node numbers while it is filled; kinds' indices at the end.
    std::uint32_t* top = named.data() + std::size_t{c} * kNamedMembers;
    std::uint32_t candidate = node;
    for (int k = 0; k < kNamedMembers; ++k) {
      if (top[k] == kNoMember) {
        top[k] = candidate;
        break;
      }
      if (namesBefore(candidate, top[k])) std::swap(candidate, top[k]);
    }
  }
  for (std::uint32_t& member : named) {
    if (member != kNoMember) member = kindIndex[member];
  }
  std::vector<float> xy(2 * total, 0.0f);
  for (std::size_t c = 0; c < total; ++c) {
    if (size[c] == 0) continue;
    xy[2 * c] = static_cast<float>(sumX[c] / size[c]);
    xy[2 * c + 1] = static_cast<float>(sumY[c] / size[c]);
  }

  // Similarity edges between two communities, as (pair, similarity), summed
  // per pair in document order so the sums are the same on every run.
  std::vector<std::pair<std::uint64_t, std::uint32_t>> between;
  for (std::uint32_t e = 0; e < doc.edges.size(); ++e) {
    const TDocEdge& edge = doc.edges[e];
    if (edge.kind != TEdgeKind::kUserUser && edge.kind != TEdgeKind::kItemItem) continue;
    std::uint64_t a = analysis.community[edge.source];
    std::uint64_t b = analysis.community[edge.target];
    if (a == b) continue;
    if (a > b) std::swap(a, b);
    between.emplace_back(a << 32 | b, e);
  }
  std::sort(between.begin(), between.end());
  std::vector<std::uint32_t> links;
  std::vector<double> linkWeights;
  for (std::size_t i = 0; i < between.size(); ++i) {
    if (i == 0 || between[i].first != between[i - 1].first) {
      links.push_back(static_cast<std::uint32_t>(between[i].first >> 32));
      links.push_back(static_cast<std::uint32_t>(between[i].first & 0xffffffff));
      linkWeights.push_back(0.0);
    }
    const double weight = doc.edges[between[i].second].weight;
    if (std::isfinite(weight)) linkWeights.back() += weight;
  }
  block.AddCounts("communitySize", size);
  block.AddCounts("communityNamed", named);
  block.AddFloat32("communityXY", xy);
  block.AddCounts("communityLinks", links);
  block.AddExact("communityLinkWeights", linkWeights);
}

// The node data (see the header): per field its name, whether it holds
// lists and its distinct values in the JSON, and per user and per item the
// number of its value among them in the block.
void AddFields(const TGraphDocument& doc, std::string& json, TArrayBlock& block) {
  json += ",\"fields\":[";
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
    json += f > 0 ? ",{\"name\":" : "{\"name\":";
    AppendJsonString(json, field.name);
    json += field.list ? ",\"list\":true,\"values\":[" : ",\"list\":false,\"values\":[";
    for (std::size_t v = 0; v < values.size(); ++v) {
      if (v > 0) json += ',';
      AppendJsonString(json, values[v]);
    }
    json += "]}";
    block.AddCounts("userField" + std::to_string(f), of[0]);
    block.AddCounts("itemField" + std::to_string(f), of[1]);
  }
  json += ']';
}

}  // namespace

std::string EncodeBase64(std::string_view bytes) {
  static constexpr char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out((bytes.size() + 2) / 3 * 4, '=');
  const auto* in = reinterpret_cast<const unsigned char*>(bytes.data());
  char* to = out.data();
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const std::uint32_t triple = std::uint32_t{in[i]} << 16 | std::uint32_t{in[i + 1]} << 8 | in[i + 2];
    *to++ = kDigits[triple >> 18];
    *to++ = kDigits[(triple >> 12) & 63];
    *to++ = kDigits[(triple >> 6) & 63];
    *to++ = kDigits[triple & 63];
  }
  if (i < bytes.size()) {
    const bool two = i + 1 < bytes.size();
    const std::uint32_t triple = std::uint32_t{in[i]} << 16 | (two ? std::uint32_t{in[i + 1]} << 8 : 0);
    to[0] = kDigits[triple >> 18];
    to[1] = kDigits[(triple >> 12) & 63];
    if (two) to[2] = kDigits[(triple >> 6) & 63];
  }
  return out;
}

TEmbeddedUserItem ChooseEmbeddedUserItem(const TGraphDocument& doc, std::size_t atMost) {
  TEmbeddedUserItem chosen;
  std::vector<std::uint32_t> userItem;
  for (std::uint32_t e = 0; e < doc.edges.size(); ++e) {
    if (doc.edges[e].kind == TEdgeKind::kUserItem) userItem.push_back(e);
  }
  if (userItem.size() <= atMost) {
    chosen.edges = std::move(userItem);
    return chosen;
  }
  const std::vector<std::uint32_t> ratings = RatingCounts(doc);
  // Each node's user-item edges (positions in userItem), as compressed rows.
  std::vector<std::size_t> offsets(doc.nodes.size() + 1, 0);
  for (const std::uint32_t e : userItem) {
    ++offsets[doc.edges[e].source + 1];
    ++offsets[doc.edges[e].target + 1];
  }
  for (std::size_t n = 0; n < doc.nodes.size(); ++n) offsets[n + 1] += offsets[n];
  std::vector<std::uint32_t> rows(offsets.back());
  {
    std::vector<std::size_t> fill(offsets.begin(), offsets.end() - 1);
    for (std::uint32_t p = 0; p < userItem.size(); ++p) {
      rows[fill[doc.edges[userItem[p]].source]++] = p;
      rows[fill[doc.edges[userItem[p]].target]++] = p;
    }
  }
  // An edge's rank at its user and at its item: its place in the node's
  // edges ordered by the partner's user-item edges, most first. Each edge is
  // in one user's row and one item's row, so each rank is written once.
  std::vector<std::uint32_t> rankAtUser(userItem.size());
  std::vector<std::uint32_t> rankAtItem(userItem.size());
  constexpr std::size_t kNodesPerTask = 4096;
  ParallelFor((doc.nodes.size() + kNodesPerTask - 1) / kNodesPerTask, UsableProcessorCount(), [&](std::size_t task) {
    const std::size_t end = std::min(doc.nodes.size(), (task + 1) * kNodesPerTask);
    for (std::size_t n = task * kNodesPerTask; n < end; ++n) {
      const bool user = doc.nodes[n].kind == TNodeKind::kUser;
      const auto partner = [&](std::uint32_t p) {
        const TDocEdge& edge = doc.edges[userItem[p]];
        return edge.source == n ? edge.target : edge.source;
      };
      const auto first = rows.begin() + static_cast<std::ptrdiff_t>(offsets[n]);
      const auto last = rows.begin() + static_cast<std::ptrdiff_t>(offsets[n + 1]);
      std::sort(first, last, [&](std::uint32_t a, std::uint32_t b) {
        const std::uint32_t ra = ratings[partner(a)];
        const std::uint32_t rb = ratings[partner(b)];
        return ra != rb ? ra > rb : a < b;
      });
      std::vector<std::uint32_t>& rank = user ? rankAtUser : rankAtItem;
      for (auto p = first; p != last; ++p) rank[*p] = static_cast<std::uint32_t>(p - first);
    }
  });
  // An edge is held for every N above the smaller of its two ranks.
  std::vector<std::size_t> heldFrom(1, 0);
  for (std::size_t p = 0; p < userItem.size(); ++p) {
    const std::uint32_t from = std::min(rankAtUser[p], rankAtItem[p]);
    if (from >= heldFrom.size()) heldFrom.resize(from + 1, 0);
    ++heldFrom[from];
  }
  std::size_t held = heldFrom[0];
  chosen.perNode = 1;
  while (chosen.perNode < heldFrom.size() && held + heldFrom[chosen.perNode] <= atMost) {
    held += heldFrom[chosen.perNode];
    ++chosen.perNode;
  }
  chosen.edges.reserve(held);
  for (std::size_t p = 0; p < userItem.size(); ++p) {
    if (std::min(rankAtUser[p], rankAtItem[p]) < chosen.perNode) chosen.edges.push_back(userItem[p]);
  }
  return chosen;
}

TViewerData WriteViewerData(const TGraphDocument& doc, const TGraphAnalysis& analysis, std::size_t userItemAtMost) {
  // Users and items are numbered apart, each from 0 in document order.
  std::vector<std::uint32_t> kindIndex(doc.nodes.size());
  std::vector<std::string_view> labels[2];
  std::vector<double> positions[2];
  std::vector<std::uint32_t> communities[2];
  std::vector<std::uint32_t> ratingsOf[2];
  const std::vector<std::uint32_t> ratings = RatingCounts(doc);
  for (std::size_t i = 0; i < doc.nodes.size(); ++i) {
    const int kind = static_cast<int>(doc.nodes[i].kind);
    kindIndex[i] = static_cast<std::uint32_t>(labels[kind].size());
    labels[kind].push_back(doc.nodes[i].label);
    positions[kind].push_back(analysis.x[i]);
    positions[kind].push_back(analysis.y[i]);
    communities[kind].push_back(analysis.community[i]);
    ratingsOf[kind].push_back(ratings[i]);
  }
  std::vector<std::uint32_t> ends[2];
  std::vector<double> weights[2];
  std::size_t links = 0;
  std::size_t userItemInDocument = 0;
  for (const TDocEdge& edge : doc.edges) {
    if (edge.kind == TEdgeKind::kLink) ++links;
    if (edge.kind == TEdgeKind::kUserItem) ++userItemInDocument;
    if (edge.kind != TEdgeKind::kUserUser && edge.kind != TEdgeKind::kItemItem) continue;
    const int kind = static_cast<int>(edge.kind);
    ends[kind].push_back(kindIndex[edge.source]);
    ends[kind].push_back(kindIndex[edge.target]);
    weights[kind].push_back(edge.weight);
  }
  const TEmbeddedUserItem embedded = ChooseEmbeddedUserItem(doc, userItemAtMost);
  std::vector<std::uint32_t> userItem;
  userItem.reserve(2 * embedded.edges.size());
  for (const std::uint32_t e : embedded.edges) {
    userItem.push_back(kindIndex[doc.edges[e].source]);
    userItem.push_back(kindIndex[doc.edges[e].target]);
  }

  TArrayBlock block;
  block.AddCounts("userUser", ends[static_cast<int>(TEdgeKind::kUserUser)]);
  block.AddExact("userUserWeights", weights[static_cast<int>(TEdgeKind::kUserUser)]);
  block.AddCounts("itemItem", ends[static_cast<int>(TEdgeKind::kItemItem)]);
  block.AddExact("itemItemWeights", weights[static_cast<int>(TEdgeKind::kItemItem)]);
  block.AddCounts("userItem", userItem);
  if (doc.hasRatings) {
    std::vector<double> userItemWeights;
    userItemWeights.reserve(embedded.edges.size());
    for (const std::uint32_t e : embedded.edges) userItemWeights.push_back(doc.edges[e].weight);
    block.AddExact("userItemWeights", userItemWeights);
  }
  block.AddExact("userXY", positions[0]);
  block.AddExact("itemXY", positions[1]);
  block.AddCounts("userCommunity", communities[0]);
  block.AddCounts("itemCommunity", communities[1]);
  block.AddCounts("userRatingsInDocument", ratingsOf[0]);
  block.AddCounts("itemRatingsInDocument", ratingsOf[1]);
  AddCommunityMap(doc, analysis, ratings, kindIndex, block);

  TViewerData data;
  std::string& out = data.json;
  out.reserve(256 + doc.nodes.size() * 12);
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
  out += ",\"links\":" + std::to_string(links);
  out += ",\"communities\":[" + std::to_string(analysis.userCommunities) + ',' +
         std::to_string(analysis.itemCommunities) + ']';
  out += ",\"userItemInDocument\":" + std::to_string(userItemInDocument);
  out += ",\"userItemPerNode\":" + std::to_string(embedded.perNode);
  if (!doc.fields.empty()) AddFields(doc, out, block);
  out += ",\"arrays\":[" + block.Descriptor() + "]}";
  data.block = block.Bytes();
  return data;
}

void WriteViewerPage(const TGraphDocument& doc, const TGraphAnalysis& analysis, TOutputSink& sink) {
  const std::string_view page = kViewerPageTemplate;
  TViewerData data = WriteViewerData(doc, analysis);
  std::string out;
  std::size_t from = AppendUpTo(out, page, 0, kTitleMarker);
  AppendXmlEscaped(out, doc.graphId.empty() ? std::string_view("nodeloom graph") : std::string_view(doc.graphId));
  from = AppendUpTo(out, page, from, kDataMarker);
  sink.Flush(out);
  sink.Write(data.json);
  from = AppendUpTo(out, page, from, kArraysMarker);
  sink.Flush(out);
  // In pieces of whole groups of three bytes, so the page never holds the
  // block's base64 whole beside it.
  constexpr std::size_t kPieceBytes = 3 * (TOutputSink::kPieceSize / 4);
  for (std::size_t at = 0; at < data.block.size(); at += kPieceBytes) {
    sink.Write(EncodeBase64(std::string_view(data.block).substr(at, kPieceBytes)));
  }
  from = AppendUpTo(out, page, from, kScriptMarker);
  sink.Flush(out);
  sink.Write(kViewerScript);
  out.append(page.substr(from));
  sink.Flush(out);
}
