#include "export/viewer_page.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <numeric>

#include "export/viewer_assets.h"
#include "export/writer_test_graph.h"

namespace {

std::size_t Count(std::string_view text, std::string_view part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string_view::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

std::string Page(const TGraphDocument& doc) {
  TStringSink sink;
  WriteViewerPage(doc, FixedAnalysis(doc), sink);
  return sink.Text();
}

// Standard base64 read by the test itself, so the encoder is checked against
// the alphabet and not against its own code.
std::string DecodeBase64(std::string_view text) {
  const std::string_view digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  std::uint32_t bits = 0;
  int held = 0;
  for (const char c : text) {
    if (c == '=') break;
    const std::size_t value = digits.find(c);
    if (value == std::string_view::npos) throw std::runtime_error("not base64");
    bits = bits << 6 | static_cast<std::uint32_t>(value);
    held += 6;
    if (held >= 8) {
      held -= 8;
      out += static_cast<char>((bits >> held) & 0xff);
    }
  }
  return out;
}

// The page's number lists as the page decodes them: each "arrays" entry of
// the JSON read from the block (little-endian) as it is stored, divided by
// its scale when it has one, widened to double.
struct TDecodedArrays {
  std::map<std::string, std::vector<double>> values;
  std::map<std::string, std::string> types;   // the page's typed array
  std::map<std::string, std::string> stored;  // how the block holds it
  std::map<std::string, double> scales;       // 0 without a scale
};

// The value of `name` in one "arrays" entry, or "" when it has none.
std::string Field(std::string_view entry, std::string_view name) {
  const std::string start = "\"" + std::string(name) + "\":";
  const std::size_t found = entry.find(start);
  if (found == std::string_view::npos) return "";
  const std::size_t at = found + start.size();
  if (entry[at] == '"') return std::string(entry.substr(at + 1, entry.find('"', at + 1) - at - 1));
  return std::string(entry.substr(at, entry.find_first_of(",}", at) - at));
}

TDecodedArrays Decode(const TViewerData& data) {
  const std::string& block = data.block;
  const std::map<std::string, std::pair<std::size_t, bool>> storage = {
      {"Uint8", {1, false}}, {"Uint16", {2, false}}, {"Uint32", {4, false}},  {"Int8", {1, true}},
      {"Int16", {2, true}},  {"Int32", {4, true}},   {"Float32", {4, false}}, {"Float64", {8, false}},
  };
  TDecodedArrays decoded;
  const std::size_t list = data.json.find("\"arrays\":[");
  for (std::size_t at = data.json.find('{', list); at != std::string::npos && at < data.json.size();
       at = data.json.find('{', at + 1)) {
    const std::string_view entry = std::string_view(data.json).substr(at, data.json.find('}', at) - at + 1);
    const std::string key = Field(entry, "key");
    const std::string type = Field(entry, "type");
    const std::string stored = Field(entry, "stored").empty() ? type : Field(entry, "stored");
    const double scale = Field(entry, "scale").empty() ? 0 : std::stod(Field(entry, "scale"));
    const std::size_t offset = std::stoul(Field(entry, "offset"));
    const std::size_t length = std::stoul(Field(entry, "length"));
    EXPECT_EQ(offset % 8, 0u) << key;
    decoded.types[key] = type;
    decoded.stored[key] = stored;
    decoded.scales[key] = scale;
    std::vector<double>& values = decoded.values[key];
    const auto [size, isSigned] = storage.at(stored);
    EXPECT_LE(offset + length * size, block.size()) << key;
    for (std::size_t i = 0; i < length; ++i) {
      std::uint64_t bits = 0;
      for (std::size_t b = 0; b < size; ++b) {
        bits |= std::uint64_t{static_cast<unsigned char>(block[offset + i * size + b])} << (8 * b);
      }
      double value;
      if (stored == "Float32") {
        const auto narrow = static_cast<std::uint32_t>(bits);
        float single;
        std::memcpy(&single, &narrow, 4);
        value = single;
      } else if (stored == "Float64") {
        std::memcpy(&value, &bits, 8);
      } else if (isSigned) {
        const std::uint64_t sign = std::uint64_t{1} << (8 * size - 1);
        value = static_cast<double>(static_cast<std::int64_t>(bits ^ sign) - static_cast<std::int64_t>(sign));
      } else {
        value = static_cast<double>(bits);
      }
      values.push_back(scale != 0 ? value / scale : value);
    }
  }
  return decoded;
}

using TValues = std::vector<double>;

TEST(ViewerPageTest, Base64MatchesTheStandardsVectorsAndAllByteValues) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
      {"\xff\xfe\xfd", "//79"},
  };
  for (const auto& [bytes, text] : cases) EXPECT_EQ(EncodeBase64(bytes), text) << text;
  std::string every(256, '\0');
  std::iota(every.begin(), every.end(), 0);
  EXPECT_EQ(DecodeBase64(EncodeBase64(every)), every);
}

TEST(ViewerPageTest, JsonHoldsLabelsCountsAndTheArraysEntries) {
  TGraphDocument doc = SmallGraph();
  doc.nodes.push_back({"column_1", "</script>", TNodeKind::kItem});
  doc.edges.push_back({2, 3, TEdgeKind::kItemItem, -0.25});
  doc.edges.push_back({1, 3, TEdgeKind::kUserItem});
  const TViewerData data = WriteViewerData(doc, FixedAnalysis(doc));
  const std::string head =
      "{\"id\":\"R&D \\\"ratings\\\"\","
      "\"colours\":{\"user\":\"#ffdddd\",\"item\":\"#ddddff\",\"userUser\":\"#ff0000\","
      "\"itemItem\":\"#0000ff\",\"userItem\":\"#bbbbbb\"},"
      "\"users\":[\"Zoë \\u003cadmin> & co\",\"田中\"],"
      "\"items\":[\"a > \\\"b\\\"\",\"\\u003c/script>\"],"
      "\"links\":1,\"communities\":[1,2],\"userItemInDocument\":2,\"userItemPerNode\":0,"
      "\"arrays\":[{\"key\":\"userUser\",\"type\":\"Uint32\",\"stored\":\"Uint8\",\"offset\":0,\"length\":2},"
      "{\"key\":\"userUserWeights\",\"type\":\"Float64\",\"stored\":\"Int8\",\"scale\":100,\"offset\":8,"
      "\"length\":1},";
  EXPECT_EQ(data.json.substr(0, head.size()), head);
  EXPECT_TRUE(data.json.ends_with("}]}"));
}

TEST(ViewerPageTest, NumberListsRoundTripWithTheirTypes) {
  TGraphDocument doc = SmallGraph();
  doc.nodes.push_back({"column_1", "b", TNodeKind::kItem});
  doc.edges.push_back({2, 3, TEdgeKind::kItemItem, 0.1 + 0.2});  // not a short decimal
  doc.edges.push_back({3, 2, TEdgeKind::kItemItem, std::numeric_limits<double>::infinity()});
  doc.edges.push_back({1, 3, TEdgeKind::kUserItem});
  TGraphAnalysis analysis = FixedAnalysis(doc);
  analysis.x[1] = 1234.56;
  const TDecodedArrays decoded = Decode(WriteViewerData(doc, analysis));
  const std::map<std::string, std::pair<std::string, TValues>> want = {
      {"userUser", {"Uint32", {0, 1}}},
      {"userUserWeights", {"Float64", {0.85}}},
      {"itemItem", {"Uint32", {0, 1, 1, 0}}},
      {"itemItemWeights", {"Float64", {0.1 + 0.2, std::numeric_limits<double>::infinity()}}},
      {"userItem", {"Uint32", {0, 0, 1, 1}}},
      {"userXY", {"Float64", {0.5, 1, 1234.56, 0}}},
      {"itemXY", {"Float64", {20.5, -1, 30.5, -2}}},
      {"userCommunity", {"Uint32", {0, 0}}},
      {"itemCommunity", {"Uint32", {1, 2}}},
      {"userRatingsInDocument", {"Uint32", {1, 1}}},
      {"itemRatingsInDocument", {"Uint32", {1, 1}}},
  };
  for (const auto& [key, typed] : want) {
    ASSERT_TRUE(decoded.values.contains(key)) << key;
    EXPECT_EQ(decoded.types.at(key), typed.first) << key;
    EXPECT_EQ(decoded.values.at(key), typed.second) << key;
  }
}

// Similarities are held as the narrowest integers over a power of ten that
// give them back bit for bit, and as doubles when none does.
TEST(ViewerPageTest, ExactValuesAreHeldNarrowOnlyWhenTheyComeBackBitForBit) {
  const double inf = std::numeric_limits<double>::infinity();
  struct TCase {
    std::vector<double> weights;
    std::string stored;
    double scale;
  };
  const TCase cases[] = {
      {{0.85, 0.19, -1}, "Int8", 100},
      {{0.5, 0.25, 0.125}, "Int16", 1000},
      {{1000.5, 3}, "Int16", 10},
      {{123456.789}, "Int32", 1000},
      {{7, -128}, "Int8", 1},
      {{0.1 + 0.2}, "Float64", 0},  // 0.30000000000000004 is no short decimal
      {{0.5, inf}, "Float64", 0},
      {{std::nan("")}, "Float64", 0},
      {{-0.0}, "Float64", 0},   // read back as 0, which is not -0
      {{3e9}, "Float64", 0},    // past 32 bits
      {{1e-12}, "Float64", 0},  // past nine places
      {{}, "Int8", 1},
  };
  for (const TCase& c : cases) {
    TGraphDocument doc;
    doc.nodes = {{"row_0", "a", TNodeKind::kUser}, {"row_1", "b", TNodeKind::kUser}};
    for (const double w : c.weights) doc.edges.push_back({0, 1, TEdgeKind::kUserUser, w});
    const TDecodedArrays decoded = Decode(WriteViewerData(doc, FixedAnalysis(doc)));
    const std::string label = c.weights.empty() ? "none" : std::to_string(c.weights[0]);
    EXPECT_EQ(decoded.types.at("userUserWeights"), "Float64") << label;
    EXPECT_EQ(decoded.stored.at("userUserWeights"), c.stored) << label;
    EXPECT_EQ(decoded.scales.at("userUserWeights"), c.scale) << label;
    const TValues& got = decoded.values.at("userUserWeights");
    ASSERT_EQ(got.size(), c.weights.size()) << label;
    for (std::size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(std::memcmp(&got[i], &c.weights[i], sizeof(double)), 0) << label << " " << got[i];
    }
  }
}

TEST(ViewerPageTest, IndicesAreHeldInTheNarrowestWidthOfTheirLargest) {
  const std::pair<std::uint32_t, std::string> cases[] = {
      {255, "Uint8"}, {256, "Uint16"}, {65535, "Uint16"}, {65536, "Uint32"}};
  for (const auto& [largest, stored] : cases) {
    TGraphDocument doc;
    for (std::uint32_t u = 0; u <= largest; ++u)
      doc.nodes.push_back({"row_" + std::to_string(u), "", TNodeKind::kUser});
    doc.edges.push_back({largest, 0, TEdgeKind::kUserUser, 0.5});
    const TDecodedArrays decoded = Decode(WriteViewerData(doc, FixedAnalysis(doc)));
    EXPECT_EQ(decoded.types.at("userUser"), "Uint32") << largest;
    EXPECT_EQ(decoded.stored.at("userUser"), stored) << largest;
    EXPECT_EQ(decoded.values.at("userUser"), (TValues{static_cast<double>(largest), 0})) << largest;
  }
}

// Users 0..2 and items 3..6. Item 3 is rated by all three users, item 4 by
// two, items 5 and 6 by one each (user 0 rates 3, 4, 5, 6 in that order).
TGraphDocument RatingsGraph() {
  TGraphDocument doc;
  for (int u = 0; u < 3; ++u) doc.nodes.push_back({"row_" + std::to_string(u), "u", TNodeKind::kUser});
  for (int i = 0; i < 4; ++i) doc.nodes.push_back({"column_" + std::to_string(i), "i", TNodeKind::kItem});
  doc.edges = {
      {0, 1, TEdgeKind::kUserUser, 0.5}, {0, 6, TEdgeKind::kUserItem}, {0, 5, TEdgeKind::kUserItem},
      {0, 4, TEdgeKind::kUserItem},      {0, 3, TEdgeKind::kUserItem}, {1, 3, TEdgeKind::kUserItem},
      {1, 4, TEdgeKind::kUserItem},      {2, 3, TEdgeKind::kUserItem},
  };
  return doc;
}

TEST(ViewerPageTest, EmbeddedUserItemEdgesKeepEachNodesMostRatedPartners) {
  const TGraphDocument doc = RatingsGraph();
  // Ranks at (user, item): edge 1 (0-6) (3, 0); 2 (0-5) (2, 0); 3 (0-4) (1, 0);
  // 4 (0-3) (0, 0); 5 (1-3) (0, 1); 6 (1-4) (1, 1); 7 (2-3) (0, 2).
  struct TCase {
    std::size_t atMost;
    std::vector<std::uint32_t> edges;
    std::uint32_t perNode;
  };
  const TCase cases[] = {
      {7, {1, 2, 3, 4, 5, 6, 7}, 0},                                // all fit
      {100, {1, 2, 3, 4, 5, 6, 7}, 0}, {6, {1, 2, 3, 4, 5, 7}, 1},  // N = 2 would hold all 7
      {5, {1, 2, 3, 4, 5, 7}, 1},                                   // N = 1 is held even past the cap
      {0, {1, 2, 3, 4, 5, 7}, 1},
  };
  for (const TCase& c : cases) {
    const TEmbeddedUserItem chosen = ChooseEmbeddedUserItem(doc, c.atMost);
    EXPECT_EQ(chosen.edges, c.edges) << c.atMost;
    EXPECT_EQ(chosen.perNode, c.perNode) << c.atMost;
  }
  const TViewerData data = WriteViewerData(doc, FixedAnalysis(doc), 6);
  EXPECT_NE(data.json.find("\"userItemInDocument\":7,\"userItemPerNode\":1,"), std::string::npos);
  const TDecodedArrays decoded = Decode(data);
  EXPECT_EQ(decoded.values.at("userItem"), (TValues{0, 3, 0, 2, 0, 1, 0, 0, 1, 0, 2, 0}));
  EXPECT_EQ(decoded.values.at("userRatingsInDocument"), (TValues{4, 2, 1}));
  EXPECT_EQ(decoded.values.at("itemRatingsInDocument"), (TValues{3, 2, 1, 1}));
}

TEST(ViewerPageTest, RatingsAndNodeDataTravelWithTheEdgesAndNodesThePageHolds) {
  TGraphDocument doc = RatingsGraph();
  const TViewerData plain = WriteViewerData(doc, FixedAnalysis(doc), 6);
  EXPECT_EQ(Decode(plain).values.count("userItemWeights"), 0u);
  EXPECT_EQ(plain.json.find("\"fields\""), std::string::npos);

  // Edge e rates e; edge 3's rating is unknown. Edge 6 is not held.
  for (std::size_t e = 1; e < doc.edges.size(); ++e)
    doc.edges[e].weight = e == 3 ? std::nan("") : static_cast<double>(e);
  doc.hasRatings = true;
  doc.fields.push_back({"genres", true, {"", "", "", "Drama", "Crime|Drama", "", "Drama"}});
  doc.fields.push_back({"city", false, {"Oslo", "", "Lyon", "", "", "", ""}});
  const TViewerData data = WriteViewerData(doc, FixedAnalysis(doc), 6);
  const TDecodedArrays decoded = Decode(data);
  TValues weights = decoded.values.at("userItemWeights");
  EXPECT_EQ(decoded.types.at("userItemWeights"), "Float64");
  ASSERT_EQ(weights.size(), 6u);
  EXPECT_TRUE(std::isnan(weights[2]));
  weights[2] = -1;
  EXPECT_EQ(weights, (TValues{1, 2, -1, 4, 5, 7}));
  EXPECT_NE(
      data.json.find("\"fields\":[{\"name\":\"genres\",\"list\":true,\"values\":[\"\",\"Drama\",\"Crime|Drama\"]},"
                     "{\"name\":\"city\",\"list\":false,\"values\":[\"\",\"Oslo\",\"Lyon\"]}]"),
      std::string::npos)
      << data.json;
  EXPECT_EQ(decoded.values.at("userField0"), (TValues{0, 0, 0}));
  EXPECT_EQ(decoded.values.at("itemField0"), (TValues{1, 2, 0, 1}));
  EXPECT_EQ(decoded.values.at("userField1"), (TValues{1, 0, 2}));
  EXPECT_EQ(decoded.values.at("itemField1"), (TValues{0, 0, 0, 0}));
}

// On a document of many nodes (so the ranking runs on several threads), the
// held edges are the union of every node's N partners with the most ratings,
// found here node by node, and N is the largest whose union fits.
TEST(ViewerPageTest, EmbeddedUserItemEdgesAreTheUnionOfEachNodesTopPartners) {
  constexpr std::uint32_t kUsers = 9000;
  constexpr std::uint32_t kItems = 3000;
  TGraphDocument doc;
  for (std::uint32_t u = 0; u < kUsers; ++u) doc.nodes.push_back({"row_" + std::to_string(u), "", TNodeKind::kUser});
  for (std::uint32_t i = 0; i < kItems; ++i) doc.nodes.push_back({"column_" + std::to_string(i), "", TNodeKind::kItem});
  // Item popularity falls off with its number, as ratings do; a fixed
  // generator so the document is the same on every run.
  std::uint64_t state = 12345;
  const auto next = [&state] {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<std::uint32_t>(state >> 33);
  };
  for (std::uint32_t u = 0; u < kUsers; ++u) {
    const std::uint32_t ratings = 1 + next() % 12;
    for (std::uint32_t r = 0; r < ratings; ++r) {
      const std::uint32_t item = (next() % kItems) * (next() % kItems) / kItems;
      doc.edges.push_back({u, kUsers + item, TEdgeKind::kUserItem});
    }
  }
  std::vector<std::uint32_t> ratings(doc.nodes.size(), 0);
  std::vector<std::vector<std::uint32_t>> edgesOf(doc.nodes.size());
  for (std::uint32_t e = 0; e < doc.edges.size(); ++e) {
    ++ratings[doc.edges[e].source];
    ++ratings[doc.edges[e].target];
    edgesOf[doc.edges[e].source].push_back(e);
    edgesOf[doc.edges[e].target].push_back(e);
  }
  // The union of each node's first n edges by its partner's ratings, most
  // first (ties: the earlier edge).
  const auto unionOfTop = [&](std::size_t n) {
    std::vector<bool> held(doc.edges.size(), false);
    for (std::uint32_t node = 0; node < doc.nodes.size(); ++node) {
      std::vector<std::pair<std::int64_t, std::uint32_t>> ranked;
      for (const std::uint32_t e : edgesOf[node]) {
        const std::uint32_t partner = doc.edges[e].source == node ? doc.edges[e].target : doc.edges[e].source;
        ranked.emplace_back(-static_cast<std::int64_t>(ratings[partner]), e);
      }
      std::sort(ranked.begin(), ranked.end());
      for (std::size_t k = 0; k < std::min(n, ranked.size()); ++k) held[ranked[k].second] = true;
    }
    std::vector<std::uint32_t> edges;
    for (std::uint32_t e = 0; e < doc.edges.size(); ++e) {
      if (held[e]) edges.push_back(e);
    }
    return edges;
  };
  const std::size_t atMost = doc.edges.size() * 3 / 5;
  const TEmbeddedUserItem chosen = ChooseEmbeddedUserItem(doc, atMost);
  ASSERT_GE(chosen.perNode, 2u);
  EXPECT_EQ(chosen.edges, unionOfTop(chosen.perNode));
  EXPECT_LE(chosen.edges.size(), atMost);
  EXPECT_GT(unionOfTop(chosen.perNode + 1).size(), atMost);
}

TEST(ViewerPageTest, CommunityMapSizesNamesAndLinkWeights) {
  // Users 0..4: community 0 = {0, 1, 2, 3}, community 1 = {4}. Items 5..8:
  // community 2 = {5, 6}, community 3 = {7}, community 4 = {8}.
  TGraphDocument doc;
  for (int u = 0; u < 5; ++u) doc.nodes.push_back({"row_" + std::to_string(u), "u", TNodeKind::kUser});
  for (int i = 0; i < 4; ++i) doc.nodes.push_back({"column_" + std::to_string(i), "i", TNodeKind::kItem});
  doc.edges = {
      {0, 1, TEdgeKind::kUserUser, 0.5},
      {2, 3, TEdgeKind::kUserUser, 0.9},
      {1, 4, TEdgeKind::kUserUser, 0.25},                                     // between 0 and 1
      {4, 3, TEdgeKind::kUserUser, 0.125},                                    // between 1 and 0 again
      {2, 4, TEdgeKind::kUserUser, std::numeric_limits<double>::infinity()},  // counted as a tie, adds nothing
      {5, 7, TEdgeKind::kItemItem, -0.5},                                     // between 2 and 3
      {6, 8, TEdgeKind::kItemItem, 0.75},                                     // between 2 and 4
      {0, 8, TEdgeKind::kLink},                                               // not a similarity
      // Ratings: user 3 rates two items, users 1 and 2 one each (a tie that
      // user 2's larger sum of similarities wins), user 0 none.
      {3, 5, TEdgeKind::kUserItem},
      {3, 6, TEdgeKind::kUserItem},
      {1, 5, TEdgeKind::kUserItem},
      {2, 6, TEdgeKind::kUserItem},
  };
  TGraphAnalysis analysis = FixedAnalysis(doc);
  analysis.community = {0, 0, 0, 0, 1, 2, 2, 3, 4};
  analysis.userCommunities = 2;
  analysis.itemCommunities = 3;
  const TDecodedArrays decoded = Decode(WriteViewerData(doc, analysis));
  const TValues& size = decoded.values.at("communitySize");
  EXPECT_EQ(size, (TValues{4, 1, 2, 1, 1}));
  EXPECT_EQ(std::accumulate(size.begin(), size.end(), 0.0), static_cast<double>(doc.nodes.size()));
  const double none = kNoMember;
  // Item indices: item 5 is 0, item 6 is 1 (tied at two ratings; 6's 0.75 wins).
  EXPECT_EQ(decoded.values.at("communityNamed"),
            (TValues{3, 2, 1, 4, none, none, 1, 0, none, 2, none, none, 3, none, none}));
  EXPECT_EQ(decoded.types.at("communityNamed"), "Uint32");
  EXPECT_EQ(decoded.values.at("communityLinks"), (TValues{0, 1, 2, 3, 2, 4}));
  EXPECT_EQ(decoded.types.at("communityLinkWeights"), "Float64");
  EXPECT_EQ(decoded.values.at("communityLinkWeights"), (TValues{0.25 + 0.125, -0.5, 0.75}));
  // Means of FixedAnalysis's positions (10 i + 0.5, 1 - i).
  EXPECT_EQ(decoded.values.at("communityXY"), (TValues{15.5, -0.5, 40.5, -3, 55.5, -4.5, 70.5, -6, 80.5, -7}));
}

TEST(ViewerPageTest, PageEmbedsTitleDataAndScriptWithNoMarkerLeft) {
  const std::string page = Page(SmallGraph());
  const TViewerData data = WriteViewerData(SmallGraph(), FixedAnalysis(SmallGraph()));
  EXPECT_NE(page.find("<title>R&amp;D &quot;ratings&quot;</title>"), std::string::npos);
  EXPECT_EQ(Count(page, "<!--nodeloom:"), 0u);
  EXPECT_EQ(Count(page, "<script type=\"application/json\" id=\"nodeloom-data\">" + data.json + "</script>"), 1u);
  EXPECT_EQ(Count(page, "<script type=\"application/octet-stream\" id=\"nodeloom-arrays\">" + EncodeBase64(data.block) +
                            "</script>"),
            1u);
  EXPECT_EQ(Count(page, kViewerScript), 1u);
  // The page's only <script> elements are its data and its own code.
  EXPECT_EQ(Count(page, "<script"), 3u);
  EXPECT_EQ(Count(page, "</script>"), 3u);
  // Nothing that a browser would fetch.
  EXPECT_EQ(Count(page, " src="), 0u);
  EXPECT_EQ(Count(page, "<link"), 0u);
}

// The page writes the block's base64 in pieces; they must join into the
// base64 of the whole block.
TEST(ViewerPageTest, ABlockOfSeveralPiecesIsWrittenAsOneBase64Text) {
  TGraphDocument doc;
  for (int u = 0; u < 300; ++u) doc.nodes.push_back({"row_" + std::to_string(u), "", TNodeKind::kUser});
  for (std::uint32_t e = 0; e < 500'000; ++e)
    doc.edges.push_back({e % 300, (e / 300) % 300, TEdgeKind::kUserUser, 0.5});
  const TViewerData data = WriteViewerData(doc, FixedAnalysis(doc));
  ASSERT_GT(data.block.size(), 2 * TOutputSink::kPieceSize);
  const std::string page = Page(doc);
  const std::string element = "id=\"nodeloom-arrays\">";
  const std::size_t from = page.find(element) + element.size();
  EXPECT_EQ(page.substr(from, page.find('<', from) - from), EncodeBase64(data.block));
}

TEST(ViewerPageTest, AnEmptyGraphIdGivesADefaultTitle) {
  TGraphDocument doc;
  EXPECT_NE(Page(doc).find("<title>nodeloom graph</title>"), std::string::npos);
}

}  // namespace
